/*
 * Checks how a numeric type code becomes the title text and how it splits into two numbers. One
 * test runs each code through a helper that composes the title, checks its padding and hands back
 * the trimmed text for comparison. The other calls the split directly, with negative codes and
 * both ends of the 32-bit range.
 */
#include <string>

#include <gtest/gtest.h>

#include "input/title.hpp"
#include "output/cube_writer.hpp"

namespace {

std::string title(std::int32_t code) {
  std::array<char, gridmorph::TITLE_LENGTH> buffer;
  // A character that compose_title leaves unwritten stays '?', which no expected title contains,
  // so it fails either the blank check or the text comparison.
  buffer.fill('?');
  gridmorph::compose_title(code, buffer);
  const std::string_view trimmed = gridmorph::trimmed_title(buffer);
  // The rest of the 80 characters is blank.
  for (std::size_t i = trimmed.size(); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], ' ') << code;
  // The view owns no characters and the buffer ends with this call, so the text is copied out.
  return std::string(trimmed);
}

// The two halves fall back to "unknown" independently: 199 keeps its density name, 823 its
// property name.
TEST(Title, FromTypeCode) {
  const struct {
    std::int32_t code;
    const char* text;
  } cases[] = {
      {101, "#Total density (HF/DFT/TDDFT), density itself"},
      {921, "#molecular orbital, canonical orbital"},
      {412, "#MP2 spin density, electric field"},
      {707, "#response density from file, unknown property"},
      {0, "#unknown density/orbital type, unknown property"},
      {199, "#Total density (HF/DFT/TDDFT), unknown property"},
      {1000, "#unknown density/orbital type, unknown property"},
      {-1, "#unknown density/orbital type, unknown property"},
      {-50, "#unknown density/orbital type, unknown property"},
      {823, "#unknown density/orbital type, localized orbital"},
      {206, "#Spin density, ELF"},
      {311, "#MP2 density, electrostatic potential"},
      {513, "#TDDFT difference density, gradient of electric field"},
      {614, "#TDDFT difference spin density, diamagnetic shift"},
      {222, "#Spin density, natural orbital"},
      {102, "#Total density (HF/DFT/TDDFT), gradient of it"},
      {103, "#Total density (HF/DFT/TDDFT), 2nd derivative"},
      {104, "#Total density (HF/DFT/TDDFT), laplace"},
      {105, "#Total density (HF/DFT/TDDFT), tau"},
      {107, "#Total density (HF/DFT/TDDFT), unknown property"},
      {110, "#Total density (HF/DFT/TDDFT), unknown property"},
      {115, "#Total density (HF/DFT/TDDFT), unknown property"},
      {124, "#Total density (HF/DFT/TDDFT), unknown property"},
  };
  for (const auto& c : cases) EXPECT_EQ(title(c.code), c.text) << c.code;
}

// The class is rounded down, so the property code stays within 0 to 99: -50 gives -1 and 50, where
// C++ division would give 0 and -50. For -2147483648 the class is -21474837, and 100 times that is
// -2147483700, below the 32-bit range, though the remainder is just 52.
TEST(Title, FloorDivisionOfTheTypeCode) {
  const struct {
    const char* hazard;
    std::int32_t code, density_class, property_code;
  } cases[] = {
      {"minus one floors to class -1", -1, -1, 99},
      {"minus fifty floors to class -1, not 0", -50, -1, 50},
      {"exact negative multiple", -200, -2, 0},
      {"largest code", 2147483647, 21474836, 47},
      {"smallest code: 100 × class leaves 32 bits", -2147483647 - 1, -21474837, 52},
  };
  for (const auto& c : cases) {
    const gridmorph::TypeCodeParts parts = gridmorph::split_type_code(c.code);
    EXPECT_EQ(parts.density_class, c.density_class) << c.hazard;
    EXPECT_EQ(parts.property_code, c.property_code) << c.hazard;
  }
}

}  // namespace
