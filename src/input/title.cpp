/*
 * Turns a numeric type code into the title text: the code is split into a class and a property,
 * each is looked up as a fixed text, and the two are joined in a blank-filled array. Codes without
 * an entry get fallback texts, so no code is refused.
 */
#include "input/title.hpp"

#include <algorithm>
#include <cmath>

namespace gridmorph {
namespace {

constexpr std::string_view UNKNOWN_DENSITY = "#unknown density/orbital type";
constexpr std::string_view UNKNOWN_PROPERTY = ", unknown property";

// Indexed by density class 1..9.
constexpr std::string_view DENSITY_CLASS_TEXTS[] = {
    "#Total density (HF/DFT/TDDFT)",
    "#Spin density",
    "#MP2 density",
    "#MP2 spin density",
    "#TDDFT difference density",
    "#TDDFT difference spin density",
    "#response density from file",
    UNKNOWN_DENSITY,
    "#molecular orbital",
};

struct PropertyText {
  std::int32_t code;
  std::string_view text;
};

// The codes have gaps (7 to 10, 15 to 20), so this table is searched by code, not indexed.
constexpr PropertyText PROPERTY_TEXTS[] = {
    {1, ", density itself"},
    {2, ", gradient of it"},
    {3, ", 2nd derivative"},
    {4, ", laplace"},
    {5, ", tau"},
    {6, ", ELF"},
    {11, ", electrostatic potential"},
    {12, ", electric field"},
    {13, ", gradient of electric field"},
    {14, ", diamagnetic shift"},
    {21, ", canonical orbital"},
    {22, ", natural orbital"},
    {23, ", localized orbital"},
};

std::string_view density_class_text(std::int32_t density_class) {
  // Guards the table index: codes 0 to 99 give class 0 and negative codes a negative class.
  if (density_class < 1 || density_class > 9) return UNKNOWN_DENSITY;
  return DENSITY_CLASS_TEXTS[density_class - 1];
}

std::string_view property_text(std::int32_t property_code) {
  for (const PropertyText& entry : PROPERTY_TEXTS)
    if (entry.code == property_code) return entry.text;
  return UNKNOWN_PROPERTY;
}

}  // namespace

// Flooring, not truncating, keeps the property in 0..99 for negative codes: 921 gives 9 and 21,
// while -1 gives -1 and 99.
TypeCodeParts split_type_code(std::int32_t type_code) {
  // Every 32-bit code divided by 100 is exact enough in double precision for
  // the floor to be the floor of the true quotient.
  const auto density_class = static_cast<std::int32_t>(std::floor(static_cast<double>(type_code) / 100.0));
  // 100 × class can leave the 32-bit range (code -2147483648): subtract in 64 bits.
  const auto property_code =
      static_cast<std::int32_t>(std::int64_t{type_code} - std::int64_t{100} * std::int64_t{density_class});
  return {density_class, property_code};
}

void compose_title(std::int32_t type_code, std::array<char, TITLE_LENGTH>& WASISTDRIN) {
  const TypeCodeParts parts = split_type_code(type_code);
  // Blanks first: the copies below overwrite only the front, and no terminating null is added.
  WASISTDRIN.fill(' ');
  const std::string_view first = density_class_text(parts.density_class);
  const std::string_view second = property_text(parts.property_code);
  auto end = std::copy(first.begin(), first.end(), WASISTDRIN.begin());
  // Only the second text is clipped; the first must fit by itself, and the longest class text has
  // 30 characters.
  const std::size_t room = static_cast<std::size_t>(WASISTDRIN.end() - end);
  std::copy_n(second.begin(), std::min(second.size(), room), end);
}

}  // namespace gridmorph
