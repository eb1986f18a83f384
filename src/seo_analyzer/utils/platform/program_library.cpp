#include "seo_analyzer/utils/platform/program_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "seo_analyzer/utils/platform/memory_pages.h"

namespace quenlow::seo_analyzer::platform {

namespace {

// The folders a program library may stand in, in the order they are tried.
std::vector<std::filesystem::path> library_folders() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  const std::filesystem::path dir = exe.parent_path();
  return {dir.parent_path() / "lib", dir / "lib"};
}

Result<void*> open_library(const std::string& file_name) {
  if (file_name.empty() || file_name.find('/') != std::string::npos || file_name == "." || file_name == "..")
    return Error("the program library " + file_name + " could not be loaded: not a bare file name");
  std::string reasons;
  for (const auto& folder : library_folders()) {
    const std::filesystem::path path = folder / file_name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    const std::set<std::string> mapped_before = mapped_files();
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      // Loading read the symbol tables of the library and of everything it
      // depends on (a few hundred libraries for the model's, all bound at
      // load time) and ran their initialisers: ~110 MB of their files stay
      // resident for a run, of which a few MB are used again. Those pages
      // are given back; the ones used again are read again.
      page_out_files_except(mapped_before);
      return handle;
    }
    const char* why = dlerror();
    reasons += std::string(reasons.empty() ? "" : "; ") + (why ? why : path.string() + ": unknown error");
  }
  if (reasons.empty()) reasons = "not found beside the executable (lib/ next to or inside its folder)";
  return Error("the program library " + file_name + " could not be loaded: " + reasons);
}

}  // namespace

Result<void*> program_library_symbol(const std::string& file_name, const std::string& symbol) {
  static std::mutex mutex;
  static auto* handles = new std::map<std::string, Result<void*>>();
  std::lock_guard lock(mutex);
  auto it = handles->find(file_name);
  if (it == handles->end()) it = handles->emplace(file_name, open_library(file_name)).first;
  if (!it->second) return it->second.error();
  dlerror();
  void* address = dlsym(it->second.value(), symbol.c_str());
  if (address == nullptr) {
    const char* why = dlerror();
    return Error("the program library " + file_name + " has no symbol " + symbol + (why ? std::string(": ") + why : ""));
  }
  return address;
}

}  // namespace quenlow::seo_analyzer::platform
