// The slabs of a grid, one after another, for the value-line walk.
//
// With a second processor, a helper thread takes on the gather, which costs
// about as much as forming the lines.  The slabs' rows are gathered a few at
// a time, each piece claimed by whichever thread is free, so that neither
// waits while the other has work.  Where memory allows two full slabs, the
// helper gathers the next slab while the caller forms the lines of the
// current one, and the caller joins in when it is done first.  Where it does
// not, both gather each slab together, and then the caller forms its lines.
// Where the plan says so, the helper also writes out the text behind the
// caller (text/output_stream.hpp), and that first: a file or a pipe takes
// the text more slowly than it is formed, so the writes set the pace, and
// the caller gathers what the helper leaves.
//
// The protocol, checked in debug and sanitizer builds:
// - pieces are claimed in order, each by one thread, through next_piece_;
// - slab n goes to place n % places_, and may be gathered only once the
//   slab there before it (n - places_) is released: n <= open_until_, which
//   only grows, and which next(n) moves to n + places_ - 1, releasing n - 1;
// - each place counts the pieces ever gathered into it, so that nothing is
//   reset while the other thread may look: slab n is whole when the count
//   of its place reaches pieces_through(n), and stays so until released;
// - the helper sleeps on its doorbell, rung by every slab released, every
//   buffer of text handed over and the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>

#include "base/doorbell.hpp"

namespace gridmorph {

enum class SlabHelper {
  NONE,           // the caller gathers every slab alone
  GATHERS_AHEAD,  // two slabs in memory: the next one gathered meanwhile
  SHARES_GATHER,  // one slab: gathered by both threads together
};

// How the walk goes through a grid: `width` x positions to a slab (1: no
// slab, column by column), and the helper's part: its part in the gather,
// and whether it writes out the text as well.
struct WalkPlan {
  std::int64_t width;
  SlabHelper helper;
  bool writes_behind = false;
};

// Rows of a slab that a thread claims at a time.
inline constexpr std::int64_t ROWS_PER_CLAIM = 16;

class SlabSequence {
 public:
  // Reserves the slabs and starts the helper; ready() is false when the
  // memory cannot be had.  Without a thread, the caller gathers alone.
  SlabSequence(const float* grid, std::int64_t nx, std::int64_t ny, std::int64_t nz, WalkPlan plan);
  ~SlabSequence();
  SlabSequence(const SlabSequence&) = delete;
  SlabSequence& operator=(const SlabSequence&) = delete;

  bool ready() const { return slabs_[0] != nullptr; }

  // The next slab, gathered: slab[(b × ny + j) × nz + k] = GRIDDATA(i0 + b,
  // j, k) for the next i0 (0, width, 2 × width, ...); valid until the next
  // call.
  const float* next();

 private:
  std::int64_t place(std::int64_t slab_number) const { return slab_number % places_; }
  // The pieces gathered into slab n's place once slab n is whole: its own
  // and those of the slabs there before it.
  std::int64_t pieces_through(std::int64_t slab_number) const {
    return (slab_number / places_ + 1) * pieces_per_slab_;
  }
  void gather_rows(std::int64_t slab_number, std::int64_t first_row, std::int64_t end_row) const noexcept;
  void gather_piece(std::int64_t piece) const noexcept;
  std::int64_t claim_piece(std::int64_t last_slab);
  void help();

  const float* grid_;
  std::int64_t nx_, ny_, nz_, width_;
  std::int64_t slab_count_;
  std::int64_t pieces_per_slab_;
  std::size_t slab_bytes_;
  SlabHelper helper_role_ = SlabHelper::NONE;
  bool writes_behind_ = false;
  std::int64_t places_ = 1;  // slabs in memory: 2 where gathered ahead
  float* slabs_[2] = {nullptr, nullptr};
  std::int64_t handed_out_ = 0;  // slabs that next() has returned

  // Pieces are numbered through all slabs in order (slab n's are n ×
  // pieces_per_slab_ onwards) and claimed in that order, up to the last
  // slab whose place is free.
  std::thread helper_;
  Doorbell helper_bell_;
  std::atomic<std::int64_t> next_piece_{0};
  std::atomic<std::int64_t> open_until_{-1};  // the last slab the helper may gather
  std::atomic<std::int64_t> gathered_[2] = {0, 0};
  std::atomic<bool> stop_{false};
  // The slab the helper could not read (the plot file cut short under the
  // run); the caller gathers it again, alone, and meets the fault itself.
  std::atomic<std::int64_t> unread_{std::numeric_limits<std::int64_t>::max()};
};

}  // namespace gridmorph
