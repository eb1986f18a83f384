// The end-of-crawl semantic pass over n random 384-dimension unit vectors:
// filling the vector store one page at a time (as a crawl does), the
// similarity calculation (threshold 0.95) and the low-relevance calculation
// (threshold 0.7). Each n runs in its own child process so that its peak
// memory is its own.
//   build/bench/semantic_bench [n ...]     (default: 1000 10000 100000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "seo_analyzer/keyword_analyzer/model.h"
#include "seo_analyzer/keyword_analyzer/similarity.h"
#include "seo_analyzer/vector_store.h"

namespace sa = quenlow::seo_analyzer;

namespace {

// Each vector holds DIM floats, and the store is created with the same width.
constexpr std::size_t DIM = 384;

// User plus system time of this process in seconds; the seconds and microseconds are summed apart,
// e.g. 1 s 600000 us user plus 0 s 500000 us system gives 1 + 1.1 = 2.1 s.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ru_maxrss is read as kilobytes, as Linux reports it. It is the high-water mark of the whole
// process, so a later report never shows less than an earlier one.
double peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Captures wall and CPU time when built; report prints what has passed since then. Per page is
// CPU/n, e.g. 2 s over n = 10000 prints 200.00 us.
struct Stopwatch {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = cpu_seconds();
  void report(const char* what, std::size_t n) const {
    const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const double c = cpu_seconds() - cpu;
    std::printf("  %-22s %9.3f s wall  %9.3f s CPU  %8.2f us CPU/page  peak %7.1f MiB\n", what, w, c,
                c / static_cast<double>(n) * 1e6, peak_mib());
  }
};

int run(std::size_t n) {
  // mkdtemp rewrites the trailing XXXXXX in place, so the name must end with exactly those six
  // characters.
  std::string folder = std::filesystem::temp_directory_path() / "semantic-bench-XXXXXX";
  if (!::mkdtemp(folder.data())) return 1;
  auto created = sa::VectorStore::create(folder, DIM);
  if (!created) {
    std::fprintf(stderr, "store: %s\n", created.error().text().c_str());
    return 1;
  }
  sa::VectorStore store = std::move(created).value();
  std::filesystem::remove_all(folder);  // as the crawl does: the store works on its open files

  std::printf("n = %zu\n", n);
  // Seeding with n makes every run of a given size draw the same vectors.
  std::mt19937 random(static_cast<unsigned>(n));
  std::normal_distribution<float> normal;
  {
    Stopwatch sw;
    std::vector<float> v(DIM);
    for (std::size_t i = 0; i < n; ++i) {
      for (float& x : v) x = normal(random);
      // One URL and one vector per call, reusing the same buffer for every page.
      if (!store.add_embeddings({"https://example.test/page/" + std::to_string(i)}, {v})) return 1;
    }
    sw.report("fill (one add a page)", n);
  }
  std::size_t pairs = 0;
  {
    Stopwatch sw;
    auto similar = sa::keyword_analyzer::calculate_semantic_similarity(store, 0.95f);
    if (!similar) return 1;
    // Sums the per-page counts over every result.
    for (const auto& r : *similar) pairs += r.number_of_similar_above_threshold;
    sw.report("similarity", n);
  }
  std::size_t low = 0;
  {
    Stopwatch sw;
    auto result = sa::keyword_analyzer::calculate_low_relevance(store, 0.7f);
    if (!result) return 1;
    low = result->size();
    sw.report("low relevance", n);
  }
  std::printf("  matches %zu, low-relevance pages %zu, peak memory %.1f MiB\n", pairs, low, peak_mib());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  // strtoull gives 0 for an argument that is not a number, so such an argument runs with n = 0.
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1000, 10000, 100000};
  std::printf("kernels: %s\n", sa::keyword_analyzer::kernels_description().c_str());
  // Flushing before fork keeps buffered output from being copied into each child and printed
  // twice.
  std::fflush(stdout);
  for (std::size_t n : sizes) {
    const pid_t child = fork();
    if (child == 0) {
      const int rc = run(n);
      std::fflush(stdout);
      // _Exit skips stdio flushing and atexit handlers, which is why stdout is flushed just
      // before.
      std::_Exit(rc);
    }
    int status = 0;
    // Waiting here runs the sizes one after another, so their timings and output do not mix.
    waitpid(child, &status, 0);
    // A child killed by a signal or returning nonzero is reported, but the parent still exits with
    // 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("n = %zu failed\n", n);
  }
  return 0;
}
