// Writes of the value lines that begin and end at aligned file offsets.
//
// On a file, a write that covers whole aligned stretches of it (a multiple
// of WRITE_ALIGNMENT from one multiple to another) costs the kernel less
// than the same bytes written from anywhere: on ext4 with the blocks
// reserved ahead, 0.69 x the time of reading the file instead of 0.80 x
// for pieces of whole lines written as they come.  So the one writer of
// the value lines holds back the last bytes of each piece beyond the last
// aligned offset and writes them with the head of the next piece, in one
// gathered write.  Only the first write (from where the text stands) and
// the last (the text's end) begin or end elsewhere.  Other outputs (pipes,
// sockets, devices) take each piece as it comes.
#pragma once

#include <cstdint>

namespace gridmorph {

inline constexpr std::uint64_t WRITE_ALIGNMENT = std::uint64_t{128} << 10;

// The rule alone: of `available` bytes to be written in order from the
// file offset `offset` on, how many the next write takes.  The most that
// end at a multiple of `alignment`; none where no multiple lies past
// `offset` within them (a write is never split before the first boundary);
// all of them where `to_the_end` (they end the text, or no more can be had
// before they are written) or `alignment` is 0 (writes go as they come).
std::uint64_t aligned_write_size(std::uint64_t offset, std::uint64_t available, std::uint64_t alignment,
                                 bool to_the_end);

// The file offset at which the next write to descriptor `fd` lands, where
// it is a regular file at a known offset (its size, where it is appended
// to); false elsewhere.
bool next_write_offset(int fd, std::uint64_t* offset);

}  // namespace gridmorph
