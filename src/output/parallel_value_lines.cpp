#include "output/parallel_value_lines.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "base/checks.hpp"
#include "base/grid_storage.hpp"
#include "output/slab_gather.hpp"
#include "output/value_lines.hpp"
#include "stream/output_stream.hpp"
#include "text/field_formats.hpp"
#include "text/records.hpp"

namespace gridmorph {
namespace {

constexpr std::int64_t ceiling(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

}  // namespace

ParallelValueLines::ParallelValueLines(const float* grid, std::int64_t nx, std::int64_t ny, std::int64_t nz,
                                       std::int64_t width, std::int64_t places, int threads, Sink sink,
                                       WriteSize write_size, std::int64_t block_planes)
    : grid_(grid),
      nx_(nx),
      ny_(ny),
      nz_(nz),
      width_(width),
      places_(places),
      sink_(sink),
      write_size_(write_size),
      block_planes_(block_planes),
      claim_planes_(block_planes > 0 ? whole_grid_claim_blocks(nx, ny, nz, block_planes) * block_planes : 0),
      slab_count_(ceiling(nx, width)),
      gathers_per_slab_(block_planes > 0 ? ceiling(nz, claim_planes_) : ceiling(ny, ROWS_PER_CLAIM)),
      columns_per_piece_(std::max<std::int64_t>(1, PIECE_TEXT_VALUES / nz)),
      parts_per_column_(ceiling(nz, PIECE_TEXT_VALUES)),
      pieces_per_position_(nz <= PIECE_TEXT_VALUES ? ceiling(ny, columns_per_piece_) : ny * parts_per_column_),
      pieces_per_full_slab_(width * pieces_per_position_),
      piece_count_(nx * pieces_per_position_),
      slots_(std::clamp<std::int64_t>(std::int64_t{4} * threads, 4, RING_SLOTS_MAX)),
      slot_bytes_(nz <= PIECE_TEXT_VALUES
                      ? value_columns_size(static_cast<std::size_t>(nz), static_cast<std::size_t>(columns_per_piece_))
                      : value_records_size(static_cast<std::size_t>(PIECE_TEXT_VALUES))),
      threads_(threads),
      slabs_{FreshBlock(static_cast<std::size_t>(width * ny * nz) * sizeof(float)),
             FreshBlock(places == 2 ? static_cast<std::size_t>(width * ny * nz) * sizeof(float) : 0)},
      ring_(static_cast<std::size_t>(slots_) * slot_bytes_),
      columns_(block_planes > 0 ? static_cast<std::size_t>(threads * PIECE_TEXT_VALUES) * sizeof(float) : 0),
      sizes_(static_cast<std::size_t>(slots_)),
      slot_piece_(new std::atomic<std::int64_t>[static_cast<std::size_t>(slots_)]) {
  GRIDMORPH_CHECK(width >= 2 && (places == 1 || places == 2), "a slab of one position, or more than two slabs");
  GRIDMORPH_CHECK(block_planes == 0 || (width == nx && places == 1 && block_planes <= nz),
                  "a whole grid's gather into more than one slab, or blocks of more planes than it has");
  for (std::size_t s = 0; s < sizes_.size(); ++s) slot_piece_[s] = -1;
  // The gathers of the first places slabs; then each slab's pieces, then the
  // gathers of the slab places on; the last slab may be narrower.
  const std::int64_t first = std::min(places_, slab_count_);
  task_count_ = first * gathers_per_slab_ + (slab_count_ - first) * (pieces_per_full_slab_ + gathers_per_slab_) +
                (first - 1) * pieces_per_full_slab_ + pieces_of_slab(slab_count_ - 1);
}

ParallelValueLines::~ParallelValueLines() { stop_helpers(); }

std::int64_t ParallelValueLines::pieces_of_slab(std::int64_t slab) const {
  return std::min(width_, nx_ - slab * width_) * pieces_per_position_;
}

ParallelValueLines::Task ParallelValueLines::task(std::int64_t number) const {
  GRIDMORPH_CHECK(number >= 0 && number < task_count_, "a task past the last one");
  const std::int64_t first = std::min(places_, slab_count_);
  if (number < first * gathers_per_slab_) return {Kind::GATHER, number / gathers_per_slab_, number % gathers_per_slab_};
  number -= first * gathers_per_slab_;
  const std::int64_t block = pieces_per_full_slab_ + gathers_per_slab_;
  const std::int64_t middle = slab_count_ - first;  // slabs followed by a gather
  if (number < middle * block) {
    const std::int64_t slab = number / block, index = number % block;
    if (index < pieces_per_full_slab_) return {Kind::FORM, slab, index};
    return {Kind::GATHER, slab + first, index - pieces_per_full_slab_};
  }
  number -= middle * block;
  return {Kind::FORM, middle + number / pieces_per_full_slab_, number % pieces_per_full_slab_};
}

bool ParallelValueLines::slab_whole(std::int64_t slab) const {
  return gathered_[place(slab)].load() == (slab / places_ + 1) * gathers_per_slab_;
}

bool ParallelValueLines::may_run(const Task& task) const {
  if (task.kind == Kind::GATHER)  // every piece of the slab before it in its place formed
    return task.slab < places_ || formed_[place(task.slab)].load() == task.slab / places_ * pieces_per_full_slab_;
  const std::int64_t piece = task.slab * pieces_per_full_slab_ + task.index;
  return slab_whole(task.slab) && piece < written_.load() + slots_ && task.slab < unread_.load();
}

// The whole grid as one slab: the block of planes k0 to k0 + planes - 1
// (planes: block_planes_, the last block's maybe fewer) lies at
// k0 × nx × ny, GRIDDATA(i, j, k) at (i × ny + j) × planes + k - k0 within
// it.  So each claim fills a block of the slab as large as the part of the
// grid it reads, and a piece's columns are a run of each block.
void ParallelValueLines::gather(std::int64_t slab, std::int64_t claim) const noexcept {
  GRIDMORPH_CHECK(claim >= 0 && claim < gathers_per_slab_ && (block_planes_ == 0 || slab == 0),
                  "a claim past the slab's last, or of a slab past the whole grid");
  if (block_planes_ > 0) {
    const std::int64_t plane = nx_ * ny_, end = std::min((claim + 1) * claim_planes_, nz_);
    for (std::int64_t k0 = claim * claim_planes_; k0 < end; k0 += block_planes_)
      gather_grid_block(grid_ + k0 * plane, slabs_[0].floats() + k0 * plane, nx_, ny_,
                        std::min(block_planes_, nz_ - k0));
    return;
  }
  const std::int64_t i0 = slab * width_, first_row = claim * ROWS_PER_CLAIM;
  gather_slab_rows(grid_ + i0, slabs_[place(slab)].floats(), nx_, ny_, nz_, std::min(width_, nx_ - i0), first_row,
                   std::min(first_row + ROWS_PER_CLAIM, ny_));
}

// A claim of the whole grid gathered is not read again (but by go_on_alone,
// which gathers it anew): its whole pages of a mapped grid go back to the
// system.
void ParallelValueLines::release(std::int64_t claim) const noexcept {
  if (block_planes_ == 0) return;
  const std::int64_t k0 = claim * claim_planes_, plane = nx_ * ny_;
  release_grid_pages(grid_ + k0 * plane,
                     static_cast<std::uint64_t>(std::min(claim_planes_, nz_ - k0) * plane) * sizeof(float));
}

// Values k0 to k1 - 1 of `count` columns of the whole grid from (position,
// j0) on, one column after the other, into `out`.
const float* ParallelValueLines::whole_grid_columns(std::int64_t position, std::int64_t j0, std::int64_t count,
                                                    std::int64_t k0, std::int64_t k1, float* out) const noexcept {
  const std::int64_t length = k1 - k0, plane = nx_ * ny_;
  for (std::int64_t first = k0 / block_planes_ * block_planes_; first < k1; first += block_planes_) {
    const std::int64_t planes = std::min(block_planes_, nz_ - first);
    const std::int64_t from = std::max(first, k0), to = std::min(first + planes, k1);
    const float* source = slabs_[0].floats() + first * plane + (position * ny_ + j0) * planes + (from - first);
    float* target = out + (from - k0);
    if (to - from == WHOLE_GRID_BLOCK_PLANES) {  // a count the compiler knows: a few vector moves
      for (std::int64_t c = 0; c < count; ++c)
        std::memcpy(target + c * length, source + c * planes, WHOLE_GRID_BLOCK_PLANES * sizeof(float));
    } else {
      for (std::int64_t c = 0; c < count; ++c)
        std::memcpy(target + c * length, source + c * planes, static_cast<std::size_t>(to - from) * sizeof(float));
    }
  }
  return out;
}

void ParallelValueLines::form(std::int64_t slab, std::int64_t piece_of_slab, int thread) {
  const std::int64_t piece = slab * pieces_per_full_slab_ + piece_of_slab;
  GRIDMORPH_CHECK(slab_whole(slab), "a piece formed from a slab not yet whole");
  GRIDMORPH_CHECK(piece < written_.load() + slots_, "a piece formed into a slot not yet written out");
  GRIDMORPH_CHECK(!formed(piece), "a piece formed twice");
  const std::int64_t b = piece_of_slab / pieces_per_position_, q = piece_of_slab % pieces_per_position_;
  const float* position = slabs_[place(slab)].floats() + b * ny_ * nz_;
  float* columns_here = block_planes_ > 0 ? columns_.floats() + thread * PIECE_TEXT_VALUES : nullptr;
  char* out = slot_text(piece);
  std::size_t size;
  if (nz_ <= PIECE_TEXT_VALUES) {
    const std::int64_t j0 = q * columns_per_piece_;
    const std::int64_t columns = std::min(columns_per_piece_, ny_ - j0);
    const float* values = columns_here != nullptr ? whole_grid_columns(b, j0, columns, 0, nz_, columns_here)
                                                  : position + j0 * nz_;
    size = compose_value_columns(out, values, static_cast<std::size_t>(nz_), static_cast<std::size_t>(columns));
  } else {
    const std::int64_t j = q / parts_per_column_, k0 = q % parts_per_column_ * PIECE_TEXT_VALUES;
    const std::int64_t count = std::min(PIECE_TEXT_VALUES, nz_ - k0);
    const float* values = columns_here != nullptr ? whole_grid_columns(b, j, 1, k0, k0 + count, columns_here)
                                                  : position + j * nz_ + k0;
    size = compose_value_records(out, values, static_cast<std::size_t>(count));
  }
  GRIDMORPH_CHECK(size + VALUE_RECORDS_SLACK <= slot_bytes_, "a piece larger than its slot");
  sizes_[slot(piece)] = size;
  slot_piece_[slot(piece)].store(piece);
}

bool ParallelValueLines::run(const Task& task, int thread) {
  GRIDMORPH_CHECK(may_run(task), "a task run before it may");
  const std::int64_t slab = task.slab;
  if (task.kind == Kind::FORM) {
    form(slab, task.index, thread);
    writer_bell_.ring();
    // The slab's last piece frees its place for the gather of a later slab.
    if ((formed_[place(slab)] += 1) == slab / places_ * pieces_per_full_slab_ + pieces_of_slab(slab))
      helpers_bell_.ring();
    return true;
  }
  const std::int64_t claim = task.index;
  if (thread == 0) {
    gather(slab, claim);  // a fault here ends the run, on this thread
  } else if (!read_grid_stopping_at_fault([this, slab, claim]() noexcept { gather(slab, claim); })) {
    for (std::int64_t seen = unread_; slab < seen && !unread_.compare_exchange_weak(seen, slab);) {
    }
    helpers_bell_.ring();
    writer_bell_.ring();
    return false;
  }
  release(claim);
  gathered_[place(slab)] += 1;
  if (slab_whole(slab)) helpers_bell_.ring();  // its pieces may be formed
  return true;
}

bool ParallelValueLines::take_task_that_may_run() {
  std::int64_t number = next_task_.load();
  if (number >= task_count_) return false;
  const Task next = task(number);
  if (!may_run(next)) return false;
  if (next_task_.compare_exchange_strong(number, number + 1)) run(next, 0);
  return true;  // (else another thread took it: look again)
}

// A helper that stops for a slab not read waits for the end, so that it is
// still there, asleep, if the run ends meanwhile (the process ends without
// joining it, as every ending does).
void ParallelValueLines::help(int thread) {
  for (;;) {
    if (stop_.load()) return;
    if (unread_.load() != NONE_UNREAD) break;
    const std::int64_t number = next_task_.fetch_add(1);
    if (number >= task_count_) return;
    const Task claimed = task(number);
    bool runs = false;
    for (;;) {
      const std::uint32_t rings = helpers_bell_.rings();
      if (stop_.load()) return;
      if (unread_.load() != NONE_UNREAD) break;  // the claim is left to the writer
      if ((runs = may_run(claimed))) break;
      helpers_bell_.wait(rings);
    }
    if (!runs || !run(claimed, thread)) break;
  }
  for (;;) {
    const std::uint32_t rings = helpers_bell_.rings();
    if (stop_.load()) return;
    helpers_bell_.wait(rings);
  }
}

void ParallelValueLines::stop_helpers() {
  stop_ = true;
  helpers_bell_.ring();
  for (std::thread& helper : helpers_)
    if (helper.joinable()) helper.join();
  helpers_.clear();
}

// Gathers the formed pieces from the first not written whole (what is
// left of it) until the write they make up takes all of that first piece,
// the next piece is not formed, or every slot of the ring is formed (no
// later piece can be: the write then takes them all if no aligned offset
// lies within them); writes what the write takes of them.  False when it
// takes nothing yet: no aligned offset lies within what is formed.
bool ParallelValueLines::write_formed() {
  static_assert(RING_SLOTS_MAX <= OUT_PIECES_MAX, "a ring of more pieces than one write takes");
  const std::int64_t first = written_.load();
  GRIDMORPH_CHECK(first < piece_count_, "a write past the last piece");
  GRIDMORPH_CHECK(head_ == 0 || (formed(first) && head_ < sizes_[slot(first)]),
                  "a piece partly written before it was formed, or written whole but not counted");
  iovec pieces[RING_SLOTS_MAX];
  int count = 0;
  std::size_t available = 0, take = 0;
  for (std::int64_t piece = first; piece < piece_count_ && piece < first + slots_ && formed(piece); ++piece) {
    const std::size_t from = piece == first ? head_ : 0;
    pieces[count++] = {slot_text(piece) + from, sizes_[slot(piece)] - from};
    available += sizes_[slot(piece)] - from;
    take = write_size_(available, piece + 1 == piece_count_);
    if (take == 0 && count == slots_) take = write_size_(available, true);
    if (take >= pieces[0].iov_len) break;
  }
  GRIDMORPH_CHECK(take <= available, "a write of more than the pieces formed");
  if (take == 0) return false;
  sink_(pieces, count, take);
  // The pieces written whole, then how far into the next.
  std::int64_t piece = first;
  std::size_t left = head_ + take;
  for (; left > 0 && left >= sizes_[slot(piece)]; ++piece) left -= sizes_[slot(piece)];
  head_ = left;
  pieces_written(piece);
  return true;
}

// Pieces before `end` written whole: their slots are free.
void ParallelValueLines::pieces_written(std::int64_t end) {
  for (std::int64_t piece = written_.load(); piece < end; ++piece) {
    GRIDMORPH_CHECK(formed(piece), "a piece written out of order or before formed");
    written_.store(piece + 1);
    // Helpers waiting for a slot are woken when half the ring is free: a
    // write's ring woke them for one slot each time, their sleeps and
    // wake-ups then taking processor time from the writer.
    if ((piece + 1) % (slots_ / 2) == 0) helpers_bell_.ring();
  }
}

// After a helper could not read the grid: the helpers stop, and this thread
// forms the rest itself, from slabs that it gathers again unless they were
// whole before the first slab not read.
void ParallelValueLines::go_on_alone() {
  stop_helpers();
  std::int64_t gathered_here = -1;
  for (std::int64_t piece = written_.load(); piece < piece_count_; ++piece) {
    if (!formed(piece)) {
      const std::int64_t slab = piece / pieces_per_full_slab_;
      if (slab != gathered_here && !(slab < unread_.load() && slab_whole(slab))) {
        // Meets the fault again, on this thread, or reads it all (a mapped
        // grid's released pages mapped again from the file).
        for (std::int64_t claim = 0; claim < gathers_per_slab_; ++claim) {
          gather(slab, claim);
          release(claim);
        }
        gathered_[place(slab)] = (slab / places_ + 1) * gathers_per_slab_;
      }
      gathered_here = slab;
      form(slab, piece - slab * pieces_per_full_slab_, 0);
    }
    // With the last piece, or the ring full, everything formed goes out.
    write_formed();
  }
  GRIDMORPH_CHECK(written_.load() == piece_count_, "the writer alone left pieces unwritten");
}

bool ParallelValueLines::next_pending(void* context, const char** data, std::size_t* size) {
  // written_ stays as it is, so that no helper forms a piece into a slot
  // being written out.
  auto& self = *static_cast<ParallelValueLines*>(context);
  // The first piece given is what is left of the one partly written.
  const std::int64_t first = self.written_.load(), piece = std::max(self.flushed_, first);
  if (piece >= self.piece_count_ || !self.formed(piece)) return false;
  const std::size_t from = piece == first ? self.head_ : 0;
  GRIDMORPH_CHECK(from < self.sizes_[self.slot(piece)], "a piece partly written past its end");
  *data = self.slot_text(piece) + from;
  *size = self.sizes_[self.slot(piece)] - from;
  self.flushed_ = piece + 1;
  return true;
}

void ParallelValueLines::write_all() {
  struct Pending {
    explicit Pending(ParallelValueLines* lines) { out_pend(next_pending, lines); }
    ~Pending() { out_pend(nullptr, nullptr); }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
  } pending(this);
  for (int n = 1; n < threads_; ++n) {
    try {
      helpers_.emplace_back(&ParallelValueLines::help, this, n);
    } catch (const std::system_error&) {  // no more threads to be had: fewer helpers
      break;
    }
  }
  for (;;) {
    if (written_.load() == piece_count_) break;
    const std::uint32_t rings = writer_bell_.rings();
    if (write_formed()) {
      continue;
    } else if (unread_.load() != NONE_UNREAD) {
      go_on_alone();
      break;
    } else if (!take_task_that_may_run()) {
      helpers_bell_.ring();  // every slot written so far is free
      writer_bell_.wait(rings);
    }
  }
  stop_helpers();
}

}  // namespace gridmorph
