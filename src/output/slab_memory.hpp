// Memory for slabs and for the text formed from them: fresh pages, mapped
// in whole, aligned huge pages (2 MiB on x86-64 and aarch64), so that the
// system may give them as huge pages even where a block is smaller: a first
// touch of each 4 KiB page costs far more (docs/performance.md has the
// figures).
// The rounding costs at most a huge page a block.
#pragma once

#include <cstddef>

namespace gridmorph {

class FreshBlock {
 public:
  // `bytes` of fresh memory; data() is nullptr when the system refuses.
  explicit FreshBlock(std::size_t bytes);
  ~FreshBlock();
  FreshBlock(const FreshBlock&) = delete;
  FreshBlock& operator=(const FreshBlock&) = delete;

  char* data() const { return data_; }
  float* floats() const { return reinterpret_cast<float*>(data_); }

 private:
  char* data_ = nullptr;
  std::size_t mapped_ = 0;
};

}  // namespace gridmorph
