// The free-form read of one atom line, on arbitrary bytes.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "input/free_form.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Longer inputs are cut to their first 80 bytes, and the view has no terminating null.
  const std::string_view line(reinterpret_cast<const char*>(data), size < 80 ? size : 80);
  std::array<double, 3> xyz = {1, 2, 3};
  std::array<char, gridmorph::ELEMCHAR_LENGTH> elemchar;
  elemchar.fill('\0');
  const int error = gridmorph::free_form_read(line, xyz, elemchar);
  // Bad input may be refused, but only with one of these three codes; another nonzero result
  // counts as a finding.
  if (error != 0 && error != 24 && error != 59 && error != 64) std::abort();
  return 0;
}
