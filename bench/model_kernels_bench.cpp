// The sentence encoder's CPU kernels, on one core:
//  - the matrix products at the model's shapes (512 rows; the query, key and
//    value projections as one, the output projection, the feed-forward
//    layers) in every kernel family this CPU runs, beside the system BLAS
//    (OpenBLAS, with the kernels its own CPU table or OPENBLAS_CORETYPE picks;
//    run with OMP_NUM_THREADS=1), each the best of 20 windows of 50 ms;
//  - the whole model over keyword candidates of real pages (one- and
//    two-word phrases of the Python documentation, as keyword extraction
//    sends them) and over whole page texts: tokens per CPU-second, and the
//    GFLOP/s that makes at ~21 MFLOP per token. The model runs the kernels
//    the program would choose (QUENLOW_KERNELS=generic|avx2|avx512 forces a
//    family).
//   build/bench/model_kernels_bench [--products | --model]
#include <cblas.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../tests/model/page_text.h"
#include "seo_analyzer/keyword_analyzer/aligned_floats.h"
#include "seo_analyzer/keyword_analyzer/encoder_kernels.h"
#include "seo_analyzer/keyword_analyzer/keyword_extractor.h"
#include "seo_analyzer/keyword_analyzer/model.h"
#include "seo_analyzer/keyword_analyzer/normalizers.h"

namespace ka = quenlow::seo_analyzer::keyword_analyzer;
namespace kn = quenlow::seo_analyzer::keyword_analyzer::kernels;

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Shape {
  const char* name;
  std::size_t n, k;
};
constexpr Shape SHAPES[] = {{"qkv 1152x384", 1152, 384}, {"out 384x384", 384, 384},
                            {"ffn-in 1536x384", 1536, 384}, {"ffn-out 384x1536", 384, 1536}};
constexpr std::size_t ROWS = 512;

std::vector<float> random_floats(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& f : v) f = dist(gen);
  return v;
}

// The best rate of `step` (one product of 2 * ROWS * n * k flops) over 20
// windows of 50 ms: other work on the machine only ever slows a window down.
template <class Step>
double gflops(const Shape& s, const Step& step) {
  const double flops = 2.0 * ROWS * static_cast<double>(s.n * s.k);
  step();
  double best = 0.0;
  for (int window = 0; window < 20; ++window) {
    std::size_t reps = 0;
    const double start = cpu_seconds();
    double now = start;
    while (now - start < 0.05) {
      step();
      ++reps;
      now = cpu_seconds();
    }
    best = std::max(best, flops * static_cast<double>(reps) / (now - start) * 1e-9);
  }
  return best;
}

void products() {
  std::printf("matrix products, %zu rows, one core (GFLOP/s):\n", ROWS);
  std::printf("  %-18s", "");
  for (const Shape& s : SHAPES) std::printf(" %17s", s.name);
  std::printf("\n");
  for (const kn::Family family : {kn::Family::Avx512, kn::Family::Avx2, kn::Family::Generic}) {
    if (!kn::cpu_supports(family)) continue;
    const kn::Kernels& k = kn::kernels_for(family);
    std::printf("  %-18s", kn::family_name(family));
    for (const Shape& s : SHAPES) {
      const auto a = random_floats(ROWS * s.k, 1), w = random_floats(s.n * s.k, 2);
      std::vector<float> out(ROWS * s.n);
      ka::AlignedFloats packed(k.packed_floats(s.n, s.k)), scratch(k.linear_scratch_floats(ROWS, s.n, s.k));
      k.pack_weights(w.data(), s.n, s.k, s.k, packed.data());
      std::printf(" %17.1f", gflops(s, [&] { k.linear(a.data(), ROWS, s.k, packed.data(), s.n, out.data(), scratch.data()); }));
    }
    std::printf("\n");
  }
  using CoreName = char* (*)();
  const auto core = reinterpret_cast<CoreName>(dlsym(RTLD_DEFAULT, "openblas_get_corename"));
  const std::string blas = std::string("BLAS ") + (core ? core() : "?");
  std::printf("  %-18s", blas.c_str());
  for (const Shape& s : SHAPES) {
    const auto a = random_floats(ROWS * s.k, 1), w = random_floats(s.n * s.k, 2);
    std::vector<float> out(ROWS * s.n);
    std::printf(" %17.1f", gflops(s, [&] {
                  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(ROWS), static_cast<int>(s.n),
                              static_cast<int>(s.k), 1.0f, a.data(), static_cast<int>(s.k), w.data(),
                              static_cast<int>(s.k), 0.0f, out.data(), static_cast<int>(s.n));
                }));
  }
  std::printf("\n");
}

// The one- and two-word phrases and the texts of up to 40 pages of the
// Python documentation.
struct Workload {
  std::vector<std::string> phrases;
  std::vector<std::string> pages;
};

Workload workload() {
  Workload w;
  const char* docs = "/usr/share/doc/python3/html/library";
  if (!std::filesystem::is_directory(docs)) return w;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(docs)) {
    if (e.path().extension() == ".html") names.push_back(e.path().string());
  }
  std::sort(names.begin(), names.end());
  std::set<std::string> seen;
  for (const auto& n : names) {
    const std::string text = ka::lowercase_text(ka::normalize_text(ka::testing::crude_page_text(ka::testing::read_file(n))));
    if (text.size() < 2000) continue;
    w.pages.push_back(text);
    for (const auto& phrase : ka::candidate_phrases(text, {1, 2})) {
      if (seen.insert(phrase).second) w.phrases.push_back(phrase);
    }
    if (w.pages.size() == 40) break;
  }
  return w;
}

void model() {
  const kn::Choice choice = kn::choose_family();
  auto built = ka::shared_sentence_model(ka::Device{ka::Device::Kind::Cpu, 0});
  if (!built) {
    std::printf("model: %s\n", built.error().text().c_str());
    return;
  }
  const auto& m = *built.value();
  ka::set_inference_threads(1);
  const Workload w = workload();
  if (w.pages.empty()) {
    std::printf("model: no pages (install python3-doc)\n");
    return;
  }
  std::printf("the model on one core, %s kernels (%s):\n", kn::family_name(choice.family),
              choice.forced ? "QUENLOW_KERNELS" : "chosen for this CPU");
  // The best of three rounds, as for the products.
  auto run = [&](const char* what, const std::vector<std::string>& texts, std::size_t per_call) {
    double best = 0.0, tokens = 0.0;
    for (int round = 0; round < 3; ++round) {
      const ka::EncoderStats before = m.stats();
      for (std::size_t i = 0; i < texts.size(); i += per_call) {
        const std::vector<std::string> call(
            texts.begin() + static_cast<std::ptrdiff_t>(i),
            texts.begin() + static_cast<std::ptrdiff_t>(std::min(texts.size(), i + per_call)));
        if (!m.encode(call)) std::exit(1);
      }
      const ka::EncoderStats after = m.stats();
      tokens = static_cast<double>(after.tokens - before.tokens);
      best = std::max(best, tokens / (after.cpu_seconds - before.cpu_seconds));
    }
    std::printf("  %-34s %8.0f tokens  %7.0f tokens/CPU-s  %6.1f GFLOP/s (at 21.2 MFLOP/token)\n", what, tokens, best,
                best * 21.2e-3);
  };
  std::vector<std::string> phrases(w.phrases.begin(), w.phrases.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(w.phrases.size(), 20000)));
  run("candidate phrases, 1000 per call", phrases, 1000);
  run("page texts (256 tokens), 1 per call", w.pages, 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only != "--model") products();
  if (only != "--products") model();
  return 0;
}
