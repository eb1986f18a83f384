// The quenlow program as the crawl benchmark runs it: the very same run,
// with two benchmark switches taken off the front of the options.
//
//   crawl_run [--bench-no-model] [--bench-stats FILE] <quenlow options>
//
// --bench-no-model  the keyword worker encodes with a stand-in that hashes
//                   each text to a unit vector and keeps no candidate cache:
//                   candidate phrases, scoring and everything else of the
//                   crawl run as usual, only the model's own work (and the
//                   memory that holds its results) is left out.
// --bench-stats F   writes the keyword worker's figures (threads, encoder
//                   work, cache hit rates) to F as JSON when the run ends,
//                   with the allocator's figures then and at the peak of the
//                   resident memory (sampled ten times a second).
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <jemalloc/jemalloc.h>
#include <nlohmann/json.hpp>

#include "seo_analyzer/app.h"
#include "seo_analyzer/keyword_analyzer/model.h"
#include "seo_analyzer/keyword_analyzer/worker.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/platform/cpu_time.h"

namespace ka = quenlow::seo_analyzer::keyword_analyzer;
using quenlow::seo_analyzer::platform::thread_cpu_seconds;

namespace {

// Each text becomes a vector with a few components set from a hash of its
// bytes: as cheap as a vector can be, and texts still score apart.
class HashEncoder final : public ka::TextEncoder {
 public:
  quenlow::seo_analyzer::Result<std::vector<std::vector<float>>> encode(
      const std::vector<std::string>& texts) const override {
    const double start = thread_cpu_seconds();
    std::vector<std::vector<float>> out;
    out.reserve(texts.size());
    for (const auto& text : texts) {
      std::uint64_t h = 1469598103934665603ull;
      for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
      std::vector<float> v(384);
      for (int k = 0; k < 8; ++k) {
        h ^= h << 13;
        h ^= h >> 7;
        h ^= h << 17;
        v[h % v.size()] += 1.0f / std::sqrt(8.0f);
      }
      out.push_back(std::move(v));
    }
    texts_ += texts.size();
    cpu_ns_ += static_cast<std::uint64_t>((thread_cpu_seconds() - start) * 1e9);
    return out;
  }
  ka::EncoderStats stats() const override {
    ka::EncoderStats s;
    s.texts = texts_.load();
    s.cpu_seconds = static_cast<double>(cpu_ns_.load()) * 1e-9;
    return s;
  }

 private:
  mutable std::atomic<std::uint64_t> texts_{0};
  mutable std::atomic<std::uint64_t> cpu_ns_{0};
};

nlohmann::ordered_json cache_json(const ka::CacheStats& c) {
  return {{"lookups", c.lookups}, {"hits", c.hits},         {"waits", c.waits},
          {"computed", c.computed}, {"blocked_seconds", c.blocked_seconds},
          {"size", c.size},         {"capacity", c.capacity},
          {"hit_rate", c.hit_rate()}};
}

// The allocator's figures at the end of the run, in MiB: what the program
// holds (allocated), the pages it spreads over (active), the allocator's own
// bookkeeping (metadata), and what is resident and mapped.
nlohmann::ordered_json allocator_json() {
  std::uint64_t epoch = 1;
  std::size_t len = sizeof(epoch);
  mallctl("epoch", &epoch, &len, &epoch, len);
  nlohmann::ordered_json j;
  for (const char* name : {"allocated", "active", "metadata", "resident", "mapped", "retained"}) {
    std::size_t value = 0;
    len = sizeof(value);
    if (mallctl((std::string("stats.") + name).c_str(), &value, &len, nullptr, 0) == 0) {
      j[name] = static_cast<double>(value) / (1024.0 * 1024.0);
    }
  }
  return j;
}

// The process's resident memory in MiB: all of it and its anonymous part
// (what the program allocated, without mapped files).
std::pair<double, double> resident_mib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return {0, 0};
  char line[256];
  double rss = 0, anon = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) rss = std::strtod(line + 6, nullptr) / 1024.0;
    if (std::strncmp(line, "RssAnon:", 8) == 0) anon = std::strtod(line + 8, nullptr) / 1024.0;
  }
  std::fclose(f);
  return {rss, anon};
}

// Samples the resident memory and the allocator's figures ten times a
// second and keeps them as they were when the resident memory peaked.
class PeakSampler {
 public:
  PeakSampler() : thread_([this] { run(); }) {}
  ~PeakSampler() {
    stop_ = true;
    thread_.join();
  }
  nlohmann::ordered_json json() const {
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  void run() {
    double peak_rss = 0;
    while (!stop_) {
      const auto [rss, anon] = resident_mib();
      if (rss > peak_rss) {
        peak_rss = rss;
        nlohmann::ordered_json j{{"resident", rss}, {"anonymous", anon}};
        j["allocator"] = allocator_json();
        std::lock_guard lock(mutex_);
        peak_ = std::move(j);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  nlohmann::ordered_json peak_;
  std::thread thread_;
};

void write_stats(const std::string& path, bool no_model, const PeakSampler& sampler) {
  nlohmann::ordered_json j;
  j["allocator_mib"] = allocator_json();
  j["at_peak_mib"] = sampler.json();
  j["model"] = no_model ? "stand-in" : "built-in";
  if (!no_model) j["kernels"] = ka::kernels_description();
  if (auto s = ka::model_worker_stats()) {
    j["threads"] = s->threads;
    j["serving_threads"] = s->serving_threads;
    j["idle_seconds"] = s->idle_seconds;
    j["encoder"] = {{"texts", s->encoder.texts},
                    {"tokens", s->encoder.tokens},
                    {"rows", s->encoder.rows},
                    {"passes", s->encoder.passes},
                    {"cpu_seconds", s->encoder.cpu_seconds}};
    j["embedding_cache"] = cache_json(s->embeddings);
    j["keyword_answer_cache"] = cache_json(s->keyword_answers);
  }
  std::ofstream(path) << j.dump(2) << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  bool no_model = false;
  std::string stats_path;
  std::vector<char*> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bench-no-model") == 0) {
      no_model = true;
    } else if (std::strcmp(argv[i], "--bench-stats") == 0 && i + 1 < argc) {
      stats_path = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  if (no_model) ka::use_encoder_for_benchmark(std::make_shared<HashEncoder>(), 0);
  args.push_back(nullptr);
  std::unique_ptr<PeakSampler> sampler;
  if (!stats_path.empty()) sampler = std::make_unique<PeakSampler>();
  const int status = quenlow::seo_analyzer::app::run_main(static_cast<int>(args.size()) - 1, args.data());
  if (sampler) write_stats(stats_path, no_model, *sampler);
  quenlow::seo_analyzer::logging::flush();
  std::fflush(nullptr);
  std::_Exit(status);
}
