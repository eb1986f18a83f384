// A buffer of floats aligned to 64 bytes, as the encoder's kernels want
// their memory (encoder_kernels.h).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace quenlow::seo_analyzer::keyword_analyzer {

class AlignedFloats {
 public:
  AlignedFloats() = default;
  explicit AlignedFloats(std::size_t n) { reserve(n); }
  // Grows (never shrinks) to at least n floats; the contents are lost when
  // it grows.
  void reserve(std::size_t n) {
    if (n <= size_) return;
    const std::size_t bytes = (n * sizeof(float) + 63) / 64 * 64;
    void* p = std::aligned_alloc(64, bytes);
    if (p == nullptr) throw std::bad_alloc();
    data_.reset(static_cast<float*>(p));
    size_ = n;
  }
  float* data() const { return data_.get(); }

 private:
  struct Free {
    void operator()(float* p) const { std::free(p); }
  };
  std::unique_ptr<float, Free> data_;
  std::size_t size_ = 0;
};

}  // namespace quenlow::seo_analyzer::keyword_analyzer
