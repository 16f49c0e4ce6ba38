#include "output/slab_sequence.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <sys/mman.h>

#include "base/checks.hpp"
#include "base/grid_storage.hpp"
#include "output/slab_gather.hpp"
#include "text/output_stream.hpp"

namespace gridmorph {
namespace {

// Slabs are mapped in whole, aligned huge pages (2 MiB on x86-64 and
// aarch64), so that the system may give them as huge pages even where a
// slab is smaller: a first touch of each 4 KiB page costs far more
// (docs/performance.md has the figures).  The rounding costs at most a huge page a slab.
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

std::size_t mapped_slab_bytes(std::size_t bytes) {
  return (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
}

float* fresh_slab(std::size_t bytes) {
  const std::size_t mapped = mapped_slab_bytes(bytes);
  void* block = ::mmap(nullptr, mapped + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  char* const start = static_cast<char*>(block);
  const std::size_t lead = (HUGE_PAGE_BYTES - reinterpret_cast<std::uintptr_t>(start) % HUGE_PAGE_BYTES) % HUGE_PAGE_BYTES;
  if (lead > 0) ::munmap(start, lead);
  ::munmap(start + lead + mapped, HUGE_PAGE_BYTES - lead);
#ifdef MADV_HUGEPAGE
  ::madvise(start + lead, mapped, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<float*>(start + lead);
}

}  // namespace

SlabSequence::SlabSequence(const float* grid, std::int64_t nx, std::int64_t ny, std::int64_t nz, WalkPlan plan)
    : grid_(grid),
      nx_(nx),
      ny_(ny),
      nz_(nz),
      width_(plan.width),
      slab_count_((nx + plan.width - 1) / plan.width),
      pieces_per_slab_((ny + ROWS_PER_CLAIM - 1) / ROWS_PER_CLAIM),
      slab_bytes_(static_cast<std::size_t>(plan.width * ny * nz) * sizeof(float)) {
  if (width_ <= 1 || (slabs_[0] = fresh_slab(slab_bytes_)) == nullptr) return;
  if (plan.helper == SlabHelper::GATHERS_AHEAD && (slabs_[1] = fresh_slab(slab_bytes_)) == nullptr)
    plan.helper = SlabHelper::SHARES_GATHER;
  if (plan.helper == SlabHelper::NONE) return;
  helper_role_ = plan.helper;
  places_ = helper_role_ == SlabHelper::GATHERS_AHEAD ? 2 : 1;
  open_until_ = places_ - 1;  // every place is free from the start
  writes_behind_ = plan.writes_behind;
  if (writes_behind_) out_begin_writing_behind(helper_bell_);
  try {
    helper_ = std::thread(&SlabSequence::help, this);
  } catch (const std::system_error&) {  // no thread to be had: the caller gathers and writes alone
    helper_role_ = SlabHelper::NONE;
    if (writes_behind_) out_end_writing_behind();
    writes_behind_ = false;
  }
}

SlabSequence::~SlabSequence() {
  if (helper_.joinable()) {
    stop_ = true;
    open_until_ = std::numeric_limits<std::int64_t>::max();
    helper_bell_.ring();
    helper_.join();
  }
  for (float* slab : slabs_)
    if (slab != nullptr) ::munmap(slab, mapped_slab_bytes(slab_bytes_));
}

void SlabSequence::gather_rows(std::int64_t slab_number, std::int64_t first_row, std::int64_t end_row) const noexcept {
  GRIDMORPH_CHECK(helper_role_ == SlabHelper::NONE || slab_number <= open_until_.load(),
                  "a slab gathered into a place whose slab is not yet released");
  const std::int64_t i0 = slab_number * width_;
  gather_slab_rows(grid_ + i0, slabs_[place(slab_number)], nx_, ny_, nz_, std::min(width_, nx_ - i0), first_row,
                   end_row);
}

void SlabSequence::gather_piece(std::int64_t piece) const noexcept {
  const std::int64_t first_row = piece % pieces_per_slab_ * ROWS_PER_CLAIM;
  gather_rows(piece / pieces_per_slab_, first_row, std::min(first_row + ROWS_PER_CLAIM, ny_));
}

// The next piece, if it belongs to a slab up to `last_slab`; else -1.
std::int64_t SlabSequence::claim_piece(std::int64_t last_slab) {
  GRIDMORPH_CHECK(last_slab <= open_until_.load(), "a piece claimed beyond the slabs released");
  for (std::int64_t piece = next_piece_; piece / pieces_per_slab_ <= last_slab;)
    if (next_piece_.compare_exchange_weak(piece, piece + 1)) return piece;  // (else piece is the next one now)
  return -1;
}

// Writing comes first, where the helper writes at all; then the next piece
// to gather; then sleep until the bell rings.
void SlabSequence::help() {
  for (;;) {
    const std::uint32_t rings = helper_bell_.rings();
    if (writes_behind_ && out_write_handed_over()) continue;
    if (stop_) break;
    const std::int64_t piece = claim_piece(std::min(open_until_.load(), slab_count_ - 1));
    if (piece >= 0) {
      const std::int64_t slab_number = piece / pieces_per_slab_;
      const bool read = read_grid_stopping_at_fault([&]() noexcept { gather_piece(piece); });
      if (!read) unread_ = slab_number;  // before the piece counts, so the caller sees it
      gathered_[place(slab_number)] += 1;
      gathered_[place(slab_number)].notify_one();
      if (!read) break;
      continue;
    }
    if (!writes_behind_ && next_piece_ >= slab_count_ * pieces_per_slab_) break;  // every piece claimed
    helper_bell_.wait(rings);  // until a slab's place is freed, text is handed over, or the end
  }
  if (writes_behind_) out_end_writing_behind();
}

const float* SlabSequence::next() {
  const std::int64_t n = handed_out_++;
  GRIDMORPH_CHECK(n < slab_count_, "a slab asked for past the last one");
  if (helper_role_ == SlabHelper::NONE) {
    gather_rows(n, 0, ny_);
    return slabs_[place(n)];
  }
  // The caller is done with slab n - 1: its place takes the slab places_ on.
  open_until_ = n + places_ - 1;
  helper_bell_.ring();
  if (n > unread_) {  // the helper has stopped: the caller gathers alone
    gather_rows(n, 0, ny_);
    return slabs_[place(n)];
  }
  std::atomic<std::int64_t>& gathered = gathered_[place(n)];
  for (std::int64_t piece; (piece = claim_piece(n)) >= 0; gathered += 1) gather_piece(piece);
  for (std::int64_t count; (count = gathered) < pieces_through(n);) gathered.wait(count);
  GRIDMORPH_CHECK(gathered.load() == pieces_through(n), "slab n's place took a piece of a later slab");
  if (n == unread_) gather_rows(n, 0, ny_);  // what the helper could not read: the fault again, on this thread
  return slabs_[place(n)];
}

}  // namespace gridmorph
