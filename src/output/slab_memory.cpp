/*
 * Maps one huge page more than the rounded size, unmaps the ends around an aligned block, and
 * holds that block until destruction.
 */
#include "output/slab_memory.hpp"

#include <cstdint>
#include <sys/mman.h>

namespace gridmorph {
namespace {

constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

}  // namespace

FreshBlock::FreshBlock(std::size_t bytes) {
  const std::size_t mapped = (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
  void* block = ::mmap(nullptr, mapped + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return;
  char* const start = static_cast<char*>(block);
  // A start 1 MiB past a boundary gives a lead of 1 MiB, leaving 1 MiB to trim at the end.
  const std::size_t lead = (HUGE_PAGE_BYTES - reinterpret_cast<std::uintptr_t>(start) % HUGE_PAGE_BYTES) % HUGE_PAGE_BYTES;
  if (lead > 0) ::munmap(start, lead);
  ::munmap(start + lead + mapped, HUGE_PAGE_BYTES - lead);
#ifdef MADV_HUGEPAGE
  ::madvise(start + lead, mapped, MADV_HUGEPAGE);
#endif
  data_ = start + lead;
  mapped_ = mapped;
}

FreshBlock::~FreshBlock() {
  if (data_ != nullptr) ::munmap(data_, mapped_);
}

}  // namespace gridmorph
