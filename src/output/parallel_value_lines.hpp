// The value lines formed on every thread the run has, and written by one
// thread, in order.
//
// Every field and line has a fixed width, so the text of the value lines
// cuts into pieces that any thread can form on its own: a run of whole
// columns of one x position, or part of a long column in whole lines.
// Slabs of neighbouring x positions are gathered as in the walk of one
// thread (output/value_lines.hpp), their rows a few at a time by any
// thread, into one of `places` slabs in memory; the pieces of a gathered
// slab are formed into a ring of text buffers, and the calling thread (the
// writer) writes the pieces out, in order, as soon as they are formed.
// Where that slab would be narrow and the grid is its file, mapped
// (whole_grid_planes), the slab is instead the whole grid, one place,
// gathered a block of planes at a time (a claim: one run of the grid, each
// cache line read once, into a block of the slab as large); each claim's
// whole pages of the mapping are released once it is gathered
// (release_grid_pages), so that the slab grows as the grid's resident part
// shrinks.  A piece then copies its columns' runs out of each block into a
// buffer of its thread's before it forms them.
// Where standard output is a regular file, each write begins and ends at
// an aligned file offset (stream/aligned_writes.hpp): the writer holds back
// a piece's last bytes beyond the last such offset and writes them with the
// head of the next piece(s), in one gathered write straight from the slots;
// only the first write and the last begin or end elsewhere.  Elsewhere each
// piece goes out as it comes.
// The writer forms pieces and gathers rows too, but only while it has
// nothing to write: to a file or a pipe the writes set the pace, and to
// /dev/null every thread forms text.
//
// The work is one sequence of tasks, claimed in order by whichever thread
// is free: the gathers of the first `places` slabs; then, for each slab s,
// its pieces, then the gathers of slab s + places into the same place.  (The
// whole grid: its claims, then its pieces.)
//
// The protocol, checked at every step in debug and sanitizer builds:
// - each task is claimed once, in order, through next_task_, and then runs
//   as soon as it may (may_run): the gather of slab s once every piece of
//   slab s - places (the slab before it in its place) is formed; piece p of
//   slab s once slab s is whole and the ring's slot of piece p is free, that
//   is piece p - slots written;
// - the counts of gathered claims and formed pieces of each place only grow,
//   so that nothing is reset while another thread may look;
// - pieces are written in order, each once formed, by the writer alone;
//   a piece may go out in parts (its head with the pieces before it, its
//   held-back tail with those after), and its slot is free, the piece
//   counted written (written_), only once all its bytes are out, so the
//   ring has one slot fewer for forming while a tail is held back; the
//   writer gathers formed pieces for a write until it takes all of the
//   first, the next is not formed, or every slot is formed (then it takes
//   them all if no aligned offset lies within them, so that a slot frees);
//   the writer claims only tasks that may run at once, so it never waits on
//   itself, and the earliest task not done may always run: no thread waits
//   for ever;
// - a helper that cannot read the grid (the plot file cut under the run)
//   marks its slab unread and stops working, and so do the others (they
//   wait for the end, asleep); the writer then
//   goes on alone from the first piece not formed, gathering that slab and
//   every later one again itself (the whole grid: every claim, the released
//   pages mapped again from the file): it meets the fault and ends the run,
//   or, where the file can be read again, writes the same text as ever.  So
//   whatever ends the run, what was written is the text's beginning.
// - every ending writes out, after the text before, what is left of the
//   piece partly written (from head_ on), then the pieces formed after
//   it, in order (next_pending).
// - the writer sleeps on its doorbell, rung by every piece formed and by a
//   helper that cannot read the grid; the helpers sleep on theirs, rung by
//   a slab made whole, a place freed, half the ring written out, the writer
//   going to sleep (every slot written is free then) and the stop.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <sys/uio.h>
#include <thread>
#include <vector>

#include "base/doorbell.hpp"
#include "output/slab_memory.hpp"

namespace gridmorph {

// The most values a piece of text holds: whole lines of about 650 KB.
inline constexpr std::int64_t PIECE_TEXT_VALUES = std::int64_t{6} * 8192;
// The fewest values of one x position (ny × nz) for which the value lines
// are formed on several threads: a piece holds the columns of one position
// at most, and below this the hand-over of each piece costs more than
// forming it (docs/performance.md has the figures).
inline constexpr std::int64_t POSITION_VALUES_FOR_THREADS = 1024;

// Whether a grid of this shape gives its threads pieces worth handing over.
constexpr bool pieces_worth_threads(std::int64_t ny, std::int64_t nz) {
  return ny * nz >= POSITION_VALUES_FOR_THREADS;
}
// Rows of a slab that a thread gathers at a time.
inline constexpr std::int64_t ROWS_PER_CLAIM = 16;
// Text buffers in the ring: four for each thread, at most this many.
inline constexpr std::int64_t RING_SLOTS_MAX = 64;

class ParallelValueLines {
 public:
  // Writes the first `size` bytes of `count` formed pieces (or what is left
  // of the first) out after everything before them (out_write_text_pieces).
  using Sink = void (*)(const iovec* pieces, int count, std::size_t size);
  // Of `available` bytes in order, how many the next write takes; all of
  // them where `to_the_end` (out_text_write_size).
  using WriteSize = std::size_t (*)(std::size_t available, bool to_the_end);

  // Reserves the slabs and the ring for `threads` threads in all, the
  // caller's included; ready() is false when the memory cannot be had.
  // `width` is the slab's (at least 2) and `places` the slabs in memory (1
  // or 2): slab_width and slab_places give them.  With `block_planes` (0:
  // none; whole_grid_planes gives it) the slab is the whole grid (width nx,
  // places 1), in blocks of that many planes, gathered in claims of
  // whole_grid_claim_blocks blocks, each claim's pages of the grid released
  // once gathered.
  ParallelValueLines(const float* grid, std::int64_t nx, std::int64_t ny, std::int64_t nz, std::int64_t width,
                     std::int64_t places, int threads, Sink sink, WriteSize write_size,
                     std::int64_t block_planes = 0);
  ~ParallelValueLines();
  ParallelValueLines(const ParallelValueLines&) = delete;
  ParallelValueLines& operator=(const ParallelValueLines&) = delete;

  bool ready() const { return slabs_[0].data() != nullptr && (places_ == 1 || slabs_[1].data() != nullptr) &&
                              ring_.data() != nullptr && (block_planes_ == 0 || columns_.data() != nullptr); }

  // Forms and writes every value line.  Starts the helpers (as many as can
  // be had, up to threads - 1) and writes on this thread.  Meanwhile every
  // ending writes out the pieces formed, in order, after the text before.
  void write_all();

  // The helpers started (for the tests).
  int helpers() const { return static_cast<int>(helpers_.size()); }

 private:
  enum class Kind { GATHER, FORM };
  struct Task {
    Kind kind;
    std::int64_t slab;
    std::int64_t index;  // the claim (rows, or a block of planes) within the slab, or the piece within it
  };
  static constexpr std::int64_t NONE_UNREAD = std::numeric_limits<std::int64_t>::max();

  std::int64_t place(std::int64_t slab) const { return slab % places_; }
  std::size_t slot(std::int64_t piece) const { return static_cast<std::size_t>(piece % slots_); }
  char* slot_text(std::int64_t piece) const { return ring_.data() + slot(piece) * slot_bytes_; }
  std::int64_t pieces_of_slab(std::int64_t slab) const;
  Task task(std::int64_t number) const;
  bool slab_whole(std::int64_t slab) const;
  bool may_run(const Task& task) const;
  bool formed(std::int64_t piece) const { return slot_piece_[slot(piece)].load() == piece; }

  void gather(std::int64_t slab, std::int64_t claim) const noexcept;
  void release(std::int64_t claim) const noexcept;
  const float* whole_grid_columns(std::int64_t position, std::int64_t j0, std::int64_t count, std::int64_t k0,
                                  std::int64_t k1, float* out) const noexcept;
  // `thread`: 0 for the writer, n for the nth helper.
  void form(std::int64_t slab, std::int64_t piece_of_slab, int thread);
  // Runs a task; false when a helper could not read the grid.
  bool run(const Task& task, int thread);
  bool take_task_that_may_run();
  void help(int thread);
  void stop_helpers();
  bool write_formed();
  void pieces_written(std::int64_t end);
  void go_on_alone();
  static bool next_pending(void* context, const char** data, std::size_t* size);

  const float* grid_;
  std::int64_t nx_, ny_, nz_, width_, places_;
  Sink sink_;
  WriteSize write_size_;
  std::int64_t block_planes_;  // 0: slabs of rows
  std::int64_t claim_planes_;  // a whole grid's claim: whole blocks
  std::int64_t slab_count_;
  std::int64_t gathers_per_slab_;
  // A piece: columns_per_piece_ whole columns of one x position, or (a
  // column longer than a piece) parts_per_column_ parts of one column.
  std::int64_t columns_per_piece_, parts_per_column_, pieces_per_position_;
  std::int64_t pieces_per_full_slab_, piece_count_, task_count_;
  std::int64_t slots_;
  std::size_t slot_bytes_;
  int threads_;
  FreshBlock slabs_[2];
  FreshBlock ring_;
  FreshBlock columns_;  // the whole grid's: each thread's columns of a piece, gathered from the blocks
  std::vector<std::size_t> sizes_;                        // of each slot's text
  std::unique_ptr<std::atomic<std::int64_t>[]> slot_piece_;  // the piece formed in each slot
  std::vector<std::thread> helpers_;

  Doorbell writer_bell_, helpers_bell_;
  std::atomic<std::int64_t> next_task_{0};
  std::atomic<std::int64_t> gathered_[2] = {0, 0};  // claims ever gathered into each place
  std::atomic<std::int64_t> formed_[2] = {0, 0};    // pieces ever formed from each place
  std::atomic<std::int64_t> written_{0};            // pieces written out whole
  std::atomic<std::int64_t> unread_{NONE_UNREAD};   // the first slab a helper could not read
  std::atomic<bool> stop_{false};
  // The writer's thread alone: the bytes of piece written_ already out (its
  // held-back tail is the rest), and the pieces an ending wrote out.
  std::size_t head_ = 0;
  std::int64_t flushed_ = 0;
};

}  // namespace gridmorph
