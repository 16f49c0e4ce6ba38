// The watch on the file of a mapped grid: what counts as the file no longer
// holding the grid as it was read, and that a change once found stays found
// until the grid is released.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/grid_storage.hpp"
#include "run_program.hpp"

namespace {

constexpr std::uint64_t OFFSET = 44;
constexpr std::uint64_t BYTES = 4 * 1000;

void append(const std::filesystem::path& file, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(GridFileWatch, FindsTheFileChangedUntilTheGridIsReleased) {
  const struct {
    const char* hazard;
    void (*change)(const std::filesystem::path& file);
    bool holds;
  } cases[] = {
      {"left alone", [](const std::filesystem::path&) {}, true},
      {"cut by one byte", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, OFFSET + BYTES - 1); },
       false},
      {"cut to its header", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, OFFSET); }, false},
      {"cut and grown back (zeros)",
       [](const std::filesystem::path& f) {
         std::filesystem::resize_file(f, OFFSET + BYTES - 20);
         std::filesystem::resize_file(f, OFFSET + BYTES);
       },
       false},
      {"written to after the grid (a new modification time)",
       [](const std::filesystem::path& f) { append(f, "more"); }, false},
      {"cut, grown back and given its old modification time again",
       [](const std::filesystem::path& f) {
         const auto written = std::filesystem::last_write_time(f);
         std::filesystem::resize_file(f, OFFSET + BYTES - 20);
         std::filesystem::resize_file(f, OFFSET + BYTES);
         std::filesystem::last_write_time(f, written);
       },
       false},
      // A new status-change time cannot be told from the one above.
      {"its mode changed (a new status-change time)",
       [](const std::filesystem::path& f) { ::chmod(f.c_str(), 0600); }, false},
      {"renamed (the same file, a new status-change time)",
       [](const std::filesystem::path& f) {
         std::filesystem::rename(f, f.parent_path() / "renamed.plt");
         std::filesystem::rename(f.parent_path() / "renamed.plt", f);
       },
       false},
      {"read only (no change at all)",
       [](const std::filesystem::path& f) {
         char byte = 0;
         const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::read(fd, &byte, 1), 1);
         ::close(fd);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    e2e::TempDir dir;
    dir.write("in.plt", std::string(OFFSET + BYTES, '\x01'));
    // Written an hour ago: any change gets a modification time of its own.
    std::filesystem::last_write_time(dir / "in.plt",
                                     std::filesystem::last_write_time(dir / "in.plt") - std::chrono::hours(1));
    const int fd = ::open((dir / "in.plt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    gridmorph::GridStorage grid = gridmorph::map_grid(fd, OFFSET, BYTES, (dir / "in.plt").string());
    ::close(fd);  // the watch keeps a descriptor of its own
    ASSERT_NE(grid.values(), nullptr);
    ASSERT_TRUE(gridmorph::grid_file_holds_grid()) << "found changed before any change";
    c.change(dir / "in.plt");
    EXPECT_EQ(gridmorph::grid_file_holds_grid(), c.holds);
    EXPECT_EQ(gridmorph::grid_file_found_cut(), !c.holds);
    if (!c.holds) {
      std::filesystem::resize_file(dir.path() / "in.plt", OFFSET + BYTES + 4);  // grown past its old end
      EXPECT_FALSE(gridmorph::grid_file_holds_grid()) << "a change found once must stay found";
    }
    grid = {};
    EXPECT_TRUE(gridmorph::grid_file_holds_grid()) << "a released grid is watched no more";
    EXPECT_FALSE(gridmorph::grid_file_found_cut());
  }
}

// Pages given back from anything but the mapped grid in use would come
// back as zeros: a grid read into fresh storage, or memory where a mapped
// grid was.  Only the mapped grid's pages go, and they come back from the
// file.
TEST(GridPagesReleased, OnlyTheMappedGridsAndItsValuesComeBackFromTheFile) {
  constexpr std::uint64_t LARGE = 64 * 4096;  // whole pages, whatever their size up to 64 KiB
  e2e::TempDir dir;
  std::string bytes(OFFSET + LARGE, '\0');
  for (std::size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<char>(n % 251 + 1);
  dir.write("in.plt", bytes);
  const auto map = [&] {
    const int fd = ::open((dir / "in.plt").c_str(), O_RDONLY | O_CLOEXEC);
    gridmorph::GridStorage grid = gridmorph::map_grid(fd, OFFSET, LARGE, (dir / "in.plt").string());
    ::close(fd);
    return grid;
  };
  const auto filled = [] {
    gridmorph::GridStorage grid = gridmorph::allocate_grid(LARGE);
    if (grid.values() != nullptr) std::memset(grid.values_to_fill(), 0x5a, LARGE);
    return grid;
  };
  const auto holds = [](const gridmorph::GridStorage& grid, const char* expected) {
    return std::memcmp(grid.values(), expected, LARGE) == 0;
  };
  const std::string fill(LARGE, '\x5a');
  {
    SCOPED_TRACE("a grid read into fresh storage while another is mapped");
    const gridmorph::GridStorage mapped = map(), fresh = filled();
    ASSERT_NE(mapped.values(), nullptr);
    ASSERT_NE(fresh.values(), nullptr);
    EXPECT_FALSE(fresh.file_mapped());
    gridmorph::release_grid_pages(fresh.values(), LARGE);
    EXPECT_TRUE(holds(fresh, fill.data())) << "fresh storage given back: zeros";
  }
  {
    SCOPED_TRACE("fresh storage where a mapped grid was, once it is released");
    gridmorph::GridStorage mapped = map();
    ASSERT_NE(mapped.values(), nullptr);
    const float* was = mapped.values();
    mapped = {};
    const gridmorph::GridStorage fresh = filled();
    ASSERT_NE(fresh.values(), nullptr);
    gridmorph::release_grid_pages(was, LARGE);
    gridmorph::release_grid_pages(fresh.values(), LARGE);
    EXPECT_TRUE(holds(fresh, fill.data())) << "fresh storage given back: zeros";
  }
  {
    SCOPED_TRACE("the mapped grid, in parts and beyond its end");
    const gridmorph::GridStorage mapped = map();
    ASSERT_NE(mapped.values(), nullptr);
    EXPECT_TRUE(mapped.file_mapped());
    gridmorph::release_grid_pages(mapped.values(), LARGE / 2 + 100);
    gridmorph::release_grid_pages(reinterpret_cast<const char*>(mapped.values()) + LARGE / 2 + 100, LARGE / 2 - 100);
    gridmorph::release_grid_pages(mapped.values(), LARGE + 4096);  // past its end: nothing
    EXPECT_TRUE(holds(mapped, bytes.data() + OFFSET)) << "other values than the file's";
  }
}

}  // namespace
