/*
 * Picks which instruction-set family of encoder kernels runs and returns that family's table of
 * function pointers. cpu_supports asks the running CPU; choose_family takes the widest supported
 * family, then matches any non-empty setting against family_name and records why it cannot be
 * honoured. kernels_for maps a family to its table, so it should get a family that choose_family
 * returned.
 */
#include "seo_analyzer/keyword_analyzer/encoder_kernels.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace quenlow::seo_analyzer::keyword_analyzer::kernels {

namespace detail {
extern const Kernels GENERIC_KERNELS;
extern const Kernels AVX2_KERNELS;
extern const Kernels AVX512_KERNELS;
}  // namespace detail

const char* family_name(Family family) {
  switch (family) {
    case Family::Generic: return "generic";
    case Family::Avx2: return "avx2";
    case Family::Avx512: return "avx512";
  }
  // Reached only for a value outside the three enumerators.
  return "generic";
}

bool cpu_supports(Family family) {
#if defined(__x86_64__) || defined(__i386__)
  // The compiler's checks ask both the CPU and whether the operating system
  // saves the wide registers.
  __builtin_cpu_init();
  switch (family) {
    case Family::Generic: return true;
    case Family::Avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case Family::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }
  return false;
#else
  return family == Family::Generic;
#endif
}

Choice choose_family(const char* setting) {
  Choice choice;
  // Avx512 is tried before Avx2, so the widest supported family wins; with neither, the Generic
  // default stays.
  for (const Family family : {Family::Avx512, Family::Avx2}) {
    if (cpu_supports(family)) {
      choice.family = family;
      break;
    }
  }
  if (setting == nullptr || *setting == '\0') return choice;
  choice.forced = true;
  for (const Family family : {Family::Generic, Family::Avx2, Family::Avx512}) {
    if (std::strcmp(setting, family_name(family)) != 0) continue;
    if (cpu_supports(family)) {
      choice.family = family;
    } else {
      // family keeps the CPU's pick: "avx512" on a CPU with only AVX2 and FMA gives Avx2, forced
      // true and this problem.
      choice.problem = "this CPU cannot run them";
    }
    return choice;
  }
  // An unknown name is still marked forced.
  choice.problem = "it names no kernel family (generic, avx2 or avx512)";
  return choice;
}

Choice choose_family() { return choose_family(std::getenv("QUENLOW_KERNELS")); }

const Kernels& kernels_for(Family family) {
  switch (family) {
    case Family::Avx512: return detail::AVX512_KERNELS;
    case Family::Avx2: return detail::AVX2_KERNELS;
    case Family::Generic: break;
  }
  return detail::GENERIC_KERNELS;
}

}  // namespace quenlow::seo_analyzer::keyword_analyzer::kernels
