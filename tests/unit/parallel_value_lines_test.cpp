#include "output/parallel_value_lines.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/grid_storage.hpp"
#include "base/little_endian.hpp"
#include "output/value_lines.hpp"
#include "stream/output_stream.hpp"
#include "stream/aligned_writes.hpp"
#include "text/field_formats.hpp"
#include "text/records.hpp"

namespace {

// A grid of values that differ everywhere, stored little-endian as in the
// plot file.
std::vector<float> distinct_grid(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
  std::vector<float> grid(static_cast<std::size_t>(nx * ny * nz));
  for (std::size_t n = 0; n < grid.size(); ++n) {
    const float value = static_cast<float>(n) * 0.37f - 1000.0f;
    grid[n] = std::bit_cast<float>(gridmorph::from_little_endian(std::bit_cast<std::uint32_t>(value)));
  }
  return grid;
}

// The value lines as one thread forms them, column by column.
std::string text_of_one_thread(const std::vector<float>& grid, std::int64_t nx, std::int64_t ny, std::int64_t nz) {
  std::string text;
  gridmorph::walk_columns(grid.data(), nx, ny, nz, [&](const float* values, std::int64_t length, std::int64_t count) {
    std::string piece(gridmorph::value_columns_size(static_cast<std::size_t>(length), static_cast<std::size_t>(count)),
                      '\0');
    piece.resize(gridmorph::compose_value_columns(piece.data(), values, static_cast<std::size_t>(length),
                                                  static_cast<std::size_t>(count)));
    text += piece;
  });
  return text;
}

// What the writer received, and on which threads.
std::string received;
int pieces_received = 0;
bool written_off_the_writer = false;
std::thread::id writer;
int throw_at_piece = 0;  // 0: never
struct LeftEarly {};

// Writes that ended off an aligned offset before the last, for the
// aligned write sizes below.
int writes_off_alignment = 0;
bool last_write_off_alignment = false;
constexpr std::uint64_t ALIGNMENT = 1000, TEXT_OFFSET = 37;

void recording_sink(const iovec* pieces, int count, std::size_t size) {
  if (std::this_thread::get_id() != writer) written_off_the_writer = true;
  if (++pieces_received == throw_at_piece) throw LeftEarly{};
  if (last_write_off_alignment) ++writes_off_alignment;
  for (int n = 0; n < count && size > 0; ++n) {
    const std::size_t here = std::min(size, pieces[n].iov_len);
    received.append(static_cast<const char*>(pieces[n].iov_base), here);
    size -= here;
  }
  last_write_off_alignment = (TEXT_OFFSET + received.size()) % ALIGNMENT != 0;
}

// Every piece as it comes, as to a pipe.
std::size_t whole_pieces(std::size_t available, bool) { return available; }

// As to a file whose text begins TEXT_OFFSET bytes past an aligned offset.
std::size_t aligned_pieces(std::size_t available, bool to_the_end) {
  return static_cast<std::size_t>(
      gridmorph::aligned_write_size(TEXT_OFFSET + received.size(), available, ALIGNMENT, to_the_end));
}

void start_receiving(int throw_at = 0) {
  received.clear();
  writes_off_alignment = 0;
  last_write_off_alignment = false;
  pieces_received = 0;
  written_off_the_writer = false;
  writer = std::this_thread::get_id();
  throw_at_piece = throw_at;
}

struct Shape {
  const char* hazard;
  std::int64_t nx, ny, nz, width, places;
  std::int64_t block_planes = 0;  // 0: slabs of rows
};

constexpr std::int64_t LONG = gridmorph::PIECE_TEXT_VALUES + 7;

const Shape SHAPES[] = {
    {"two slabs in memory, each place used again", 70, 9, 40, 16, 2},
    {"one slab in memory: its gather waits for its pieces", 70, 9, 40, 16, 1},
    {"last slab narrower than the rest", 37, 5, 33, 16, 2},
    {"a single slab", 5, 8, 21, 16, 1},
    {"columns longer than a piece, in parts", 4, 3, LONG, 2, 2},
    {"many columns to a piece, the last piece short", 18, 700, 60, 4, 2},
    {"rows of more than one claim", 9, 40, 6, 3, 2},
    {"more pieces than the ring's slots", 64, 64, 128, 16, 2},
    {"one row", 20, 1, 30, 4, 2},
    // The whole grid as one slab (width nx, one place), gathered in blocks of
    // planes.
    {"whole grid: blocks of 4 planes, the last shorter, positions past the last four", 23, 9, 37, 23, 1, 4},
    {"whole grid: blocks of 16 planes on cache lines, then a shorter one", 8, 5, 70, 8, 1, 16},
    {"whole grid: one block, more positions than a slab", 19, 4, 16, 19, 1, 16},
    {"whole grid: columns longer than a piece, across blocks", 3, 2, LONG, 3, 1, 16},
    {"whole grid: many columns to a piece, the last piece short", 5, 700, 60, 5, 1, 16},
    {"whole grid: more pieces than the ring's slots", 40, 50, 100, 40, 1, 16},
};

// Whatever the shape and the threads, the writer receives the text one
// thread forms, in order, on its own thread only.
TEST(ParallelValueLines, EveryPieceOnceInOrderOnTheWriter) {
  for (const Shape& shape : SHAPES) {
    const std::vector<float> grid = distinct_grid(shape.nx, shape.ny, shape.nz);
    const std::string expected = text_of_one_thread(grid, shape.nx, shape.ny, shape.nz);
    for (const int threads : {1, 2, 3, 8}) {
      for (const bool aligned : {false, true}) {
        SCOPED_TRACE(std::string(shape.hazard) + ", " + std::to_string(threads) + " threads" +
                     (aligned ? ", aligned writes" : ", every piece as it comes"));
        start_receiving();
        gridmorph::ParallelValueLines lines(grid.data(), shape.nx, shape.ny, shape.nz, shape.width, shape.places,
                                            threads, recording_sink, aligned ? aligned_pieces : whole_pieces,
                                            shape.block_planes);
        ASSERT_TRUE(lines.ready());
        lines.write_all();
        EXPECT_EQ(lines.helpers(), 0) << "helpers left running";
        EXPECT_FALSE(written_off_the_writer);
        EXPECT_TRUE(received == expected) << "received " << received.size() << " of " << expected.size() << " bytes";
        if (aligned) {
          EXPECT_EQ(writes_off_alignment, 0) << "writes before the last ending off an aligned offset";
        }
      }
    }
  }
}

// A writer that leaves part-way (the fuzzing build's endings throw) stops
// every helper, wherever they are: none is left waiting for a slot that
// would never be written.
TEST(ParallelValueLines, AWriterLeavingEarlyStopsTheHelpers) {
  const Shape& shape = SHAPES[7];
  const std::vector<float> grid = distinct_grid(shape.nx, shape.ny, shape.nz);
  const std::string expected = text_of_one_thread(grid, shape.nx, shape.ny, shape.nz);
  for (const int threads : {2, 8}) {
    for (const int leave_at : {1, 5, 60}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, leaving at piece " + std::to_string(leave_at));
      start_receiving(leave_at);
      {
        gridmorph::ParallelValueLines lines(grid.data(), shape.nx, shape.ny, shape.nz, shape.width, shape.places,
                                            threads, recording_sink, aligned_pieces);
        ASSERT_TRUE(lines.ready());
        EXPECT_THROW(lines.write_all(), LeftEarly);
      }
      EXPECT_EQ(pieces_received, leave_at);
      EXPECT_TRUE(expected.starts_with(received)) << "not the text's beginning";
    }
  }
}

// An ending between two writes (a fault met by the writer's own gather)
// writes out what is left of the piece partly written, then the pieces
// formed after it, in order: the output is the text's beginning, and goes
// past where the writer stopped.  The writes here stand for the stream's
// (each straight to standard output, aligned as on a file); the ending
// comes when the writer next asks what to write, having counted every
// write so far.
std::size_t written_to_stdout = 0;
int writes_before_ending = 0;

void stdout_sink(const iovec* pieces, int count, std::size_t size) {
  --writes_before_ending;
  for (int n = 0; n < count && size > 0; ++n) {
    const std::size_t here = std::min(size, pieces[n].iov_len);
    if (::write(STDOUT_FILENO, pieces[n].iov_base, here) != static_cast<ssize_t>(here)) std::_Exit(5);
    size -= here;
    written_to_stdout += here;
  }
}

std::size_t ending_write_size(std::size_t available, bool to_the_end) {
  if (writes_before_ending == 0) {
    // Written so far: up to an aligned offset, short of a piece's end.
    if (written_to_stdout == 0 || written_to_stdout % ALIGNMENT != 0) std::_Exit(6);
    gridmorph::out_flush();
    std::_Exit(0);
  }
  return static_cast<std::size_t>(
      gridmorph::aligned_write_size(written_to_stdout, available, ALIGNMENT, to_the_end));
}

TEST(ParallelValueLinesDeathTest, AnEndingWritesTheHeldBackTailFirstThenTheFormedPieces) {
  // Forked as it stands (no thread runs here), so that the child writes
  // where this test reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  const Shape& shape = SHAPES[7];
  const std::vector<float> grid = distinct_grid(shape.nx, shape.ny, shape.nz);
  const std::string expected = text_of_one_thread(grid, shape.nx, shape.ny, shape.nz);
  const std::string out = (std::filesystem::temp_directory_path() /
                           ("gridmorph-ending-" + std::to_string(::getpid()) + ".txt")).string();
  for (const int threads : {1, 2, 8}) {
    for (const int ending_after : {1, 3, 30}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, ending after write " + std::to_string(ending_after));
      EXPECT_EXIT(
          {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) std::_Exit(3);
            writes_before_ending = ending_after;
            gridmorph::ParallelValueLines lines(grid.data(), shape.nx, shape.ny, shape.nz, shape.width,
                                                shape.places, threads, stdout_sink, ending_write_size);
            if (!lines.ready()) std::_Exit(4);
            lines.write_all();
            std::_Exit(7);
          },
          ::testing::ExitedWithCode(0), "");
      std::ifstream file(out, std::ios::binary);
      const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      EXPECT_FALSE(written.empty());
      EXPECT_TRUE(expected.starts_with(written)) << "not the text's beginning: " << written.size() << " bytes";
      EXPECT_EQ(written.back(), '\n') << "a piece partly written left so";
    }
  }
  std::filesystem::remove(out);
}

// The bytes of the mapping that holds `address` that this process has in
// memory now, as the system counts them.
std::uint64_t resident_bytes_of_mapping(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t low = 0, high = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &low, &high) == 2) {  // the first line of a mapping
      inside = low <= at && at < high;
    } else if (inside && line.starts_with("Rss:")) {
      return std::stoull(line.substr(4)) * 1024;
    }
  }
  ADD_FAILURE() << "no mapping holds the grid";
  return 0;
}

// A temporary file holding `grid`, removed at the end of its scope.
struct GridFile {
  explicit GridFile(const std::vector<float>& grid, const char* name)
      : path((std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()) + ".grid")).string()) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    written = file != nullptr && std::fwrite(grid.data(), sizeof(float), grid.size(), file) == grid.size();
    if (file != nullptr) std::fclose(file);
  }
  ~GridFile() { std::filesystem::remove(path); }
  GridFile(const GridFile&) = delete;
  GridFile& operator=(const GridFile&) = delete;
  std::string path;
  bool written = false;
};

// A grid that is its file, mapped, gathered whole: each claim's pages go
// back to the system as it is gathered, so that the process holds little
// more than one copy of the grid; a later gather (a run after a helper met
// a fault goes on alone and gathers everything again) maps them again from
// the file, the same values.
TEST(ParallelValueLines, AMappedGridGatheredWholeGivesItsPagesBack) {
  const struct {
    const char* shape;
    std::int64_t nx, ny, nz;
  } cases[] = {
      {"planes of 6 KiB: claims of whole blocks of 16 planes", 24, 64, 256},
      // Blocks of 16 planes of 252 bytes hold no whole page: a claim of one
      // block gave nothing back, and the run held two grids.
      {"planes of 252 bytes: blocks smaller than a page", 7, 9, 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::vector<float> grid = distinct_grid(c.nx, c.ny, c.nz);
    const std::string expected = text_of_one_thread(grid, c.nx, c.ny, c.nz);
    const GridFile file(grid, "gridmorph-whole-");
    ASSERT_TRUE(file.written);
    const std::uint64_t bytes = grid.size() * sizeof(float);
    const int fd = ::open(file.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const gridmorph::GridStorage mapped = gridmorph::map_grid(fd, 0, bytes, file.path);
    ::close(fd);
    ASSERT_NE(mapped.values(), nullptr);
    ASSERT_TRUE(mapped.file_mapped());
    for (const int threads : {1, 2, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      ASSERT_GE(resident_bytes_of_mapping(mapped.values()), bytes) << "the grid's pages not in memory before the run";
      start_receiving();
      gridmorph::ParallelValueLines lines(mapped.values(), c.nx, c.ny, c.nz, c.nx, 1, threads, recording_sink,
                                          aligned_pieces, 16);
      ASSERT_TRUE(lines.ready());
      lines.write_all();
      EXPECT_TRUE(received == expected) << "received " << received.size() << " of " << expected.size() << " bytes";
      // Every page but those a claim shares with the next.
      EXPECT_LE(resident_bytes_of_mapping(mapped.values()), bytes / 8) << "the gathered claims' pages kept";
      // Touched again, as the run's read of the grid touches them.
      for (std::size_t n = 0; n < grid.size(); n += 1024) ASSERT_EQ(mapped.values()[n], grid[n]);
    }
  }
}

// Whether every thread of this process but the calling one sleeps, as the
// system lists them.
bool others_asleep() {
  const std::string self = std::to_string(::gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream stat(task.path() / "stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end_of_name = line.rfind(')');
    if (end_of_name != std::string::npos && end_of_name + 2 < line.size() && line[end_of_name + 2] != 'S')
      return false;
  }
  return true;
}

// The plot file of a mapped grid cut under the run at the first write,
// before the slab after the first is gathered: the helper (two threads,
// one slab in memory, a ring of eight pieces) gathers it only once the
// first slab's 16 pieces are formed, so after the cut; the writer, held in
// the write of the first slab's last piece until the helper has stopped,
// cannot take that gather itself; once past the first slab's pieces, the
// helper sleeps only once it has stopped.  (The sink writes without the output
// stream's check of the file before each write, which would end the run at
// the next write.)  The helper meets the fault and stops; the writer goes
// on alone from the first piece not formed.  Cut for good, it gathers that
// slab itself, meets the fault and ends the run with 39.  Grown back
// (zeros) once the helper stopped, the slab reads without a fault, but the
// helper's fault counts as the cut: the stream's check, made from then on,
// ends the run with 39 before the next write.
const char* cut_path = nullptr;
std::uint64_t whole_length = 0;
bool grow_back = false;

void cutting_sink(const iovec*, int, std::size_t) {
  static int calls = 0;
  if (grow_back && calls > 16 && !gridmorph::grid_file_holds_grid()) gridmorph::end_for_cut_grid_file();
  if (++calls == 1 && ::truncate(cut_path, static_cast<off_t>(whole_length / 2)) != 0)
    std::fputs("not cut\n", stderr);
  if (calls != 16) return;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!others_asleep() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::fputs(others_asleep() ? "helper stopped\n" : "helper still running\n", stderr);
  if (grow_back && ::truncate(cut_path, static_cast<off_t>(whole_length)) != 0) std::fputs("not grown\n", stderr);
}

TEST(ParallelValueLinesDeathTest, AHelperMeetingACutFileStopsAndTheRunEndsWith39) {
#ifndef GRIDMORPH_FAULT_INJECTION
  GTEST_SKIP() << "an emulated program does not meet a cut mapping as the system's own (SIGBUS)";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Four slabs of 16 x positions, each position a piece; the cut takes
  // every plane from the eighth, so every row of every slab.
  constexpr std::int64_t NX = 64, NY = 16, NZ = 16;
  const std::vector<float> grid = distinct_grid(NX, NY, NZ);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("gridmorph-cut-" + std::to_string(::getpid()) + ".grid")).string();
  cut_path = path.c_str();
  whole_length = grid.size() * sizeof(float);
  for (const bool regrown : {false, true}) {
    SCOPED_TRACE(regrown ? "grown back once the helper stopped" : "cut for good");
    {
      std::FILE* file = std::fopen(path.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(std::fwrite(grid.data(), sizeof(float), grid.size(), file), grid.size());
      std::fclose(file);
    }
    grow_back = regrown;
    EXPECT_EXIT(
        {
          const int fd = ::open(path.c_str(), O_RDONLY);
          const gridmorph::GridStorage mapped = gridmorph::map_grid(fd, 0, whole_length, path);
          if (mapped.values() == nullptr) std::_Exit(3);
          gridmorph::ParallelValueLines lines(mapped.values(), NX, NY, NZ, 16, 1, 2, cutting_sink, whole_pieces);
          if (!lines.ready()) std::_Exit(4);
          lines.write_all();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(39), "helper stopped(.|\n)*error during read");
  }
  std::filesystem::remove(path);
}

// A mapped grid gathered whole, its file cut once mapped, before the gather
// reaches the cut part: no piece is formed before the whole grid is in, so
// nothing may be written.  A thread that meets the fault past the cut ends
// the run (a helper stops, and the writer gathers every claim again itself,
// the released pages mapped again from the file, and meets it); where no
// read faults (a cut within the last page reads zeros, a cut grown back at
// once), the check of the file before the first write ends it.  Each way:
// 39, nothing written.
void checking_sink(const iovec*, int, std::size_t) {
  if (!gridmorph::grid_file_holds_grid()) gridmorph::end_for_cut_grid_file();
  std::fputs("written from a cut file\n", stderr);
  std::_Exit(5);
}

TEST(ParallelValueLinesDeathTest, AWholeGridCutBeforeItIsGatheredEndsWith39WithNothingWritten) {
#ifndef GRIDMORPH_FAULT_INJECTION
  GTEST_SKIP() << "an emulated program does not meet a cut mapping as the system's own (SIGBUS)";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::int64_t NX = 24, NY = 64, NZ = 256;  // 16 claims of 96 KiB
  const std::vector<float> grid = distinct_grid(NX, NY, NZ);
  const std::uint64_t bytes = grid.size() * sizeof(float);
  const struct {
    const char* hazard;
    std::uint64_t cut_to;
    bool regrown;
  } cases[] = {
      {"cut to half the grid: the claims past it fault", bytes / 2, false},
      {"cut within the last page: zeros, no fault", bytes - 20, false},
      {"cut to half and grown back at once: zeros, no fault", bytes / 2, true},
  };
  for (const auto& c : cases) {
    for (const int threads : {2, 8}) {
      SCOPED_TRACE(std::string(c.hazard) + ", " + std::to_string(threads) + " threads");
      const GridFile file(grid, "gridmorph-whole-cut-");
      ASSERT_TRUE(file.written);
      EXPECT_EXIT(
          {
            const int fd = ::open(file.path.c_str(), O_RDONLY);
            const gridmorph::GridStorage mapped = gridmorph::map_grid(fd, 0, bytes, file.path);
            if (mapped.values() == nullptr) std::_Exit(3);
            if (::truncate(file.path.c_str(), static_cast<off_t>(c.cut_to)) != 0) std::_Exit(6);
            if (c.regrown && ::truncate(file.path.c_str(), static_cast<off_t>(bytes)) != 0) std::_Exit(6);
            gridmorph::ParallelValueLines lines(mapped.values(), NX, NY, NZ, NX, 1, threads, checking_sink,
                                                whole_pieces, 16);
            if (!lines.ready()) std::_Exit(4);
            lines.write_all();
            std::_Exit(0);
          },
          ::testing::ExitedWithCode(39), "error during read");
    }
  }
}

}  // namespace
