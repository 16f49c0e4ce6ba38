// The values that the readers fill and the writer uses, owned by the run:
// each array is given back when the run releases it (or its owner goes),
// never by hand where it is used.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/grid_storage.hpp"

namespace gridmorph {

inline constexpr std::size_t TITLE_LENGTH = 80;

// An array in one block of cleared memory, freed with its owner; const
// all the way down, so that a const owner only reads it.
template <typename T>
class ClearedArray {
 public:
  // `bytes` of zeros (at least one, so that an empty array is a valid one
  // too); false when the memory cannot be had.
  bool allocate(std::uint64_t bytes) {
    values_.reset(static_cast<T*>(std::calloc(std::max<std::uint64_t>(bytes, 1), 1)));
    return values_ != nullptr;
  }
  void release() { values_.reset(); }

  T* data() { return values_.get(); }
  const T* data() const { return values_.get(); }
  T& operator[](std::int64_t i) { return values_.get()[i]; }
  const T& operator[](std::int64_t i) const { return values_.get()[i]; }

 private:
  struct Free {
    void operator()(T* block) const noexcept { std::free(block); }
  };
  std::unique_ptr<T, Free> values_;
};

struct SharedValues {
  std::int32_t type_code = 0;
  std::array<char, TITLE_LENGTH> WASISTDRIN{};  // blank-padded title
  std::array<std::int32_t, 3> NX{};             // point counts along x, y, z
  std::array<float, 6> PLXDAT{};                // xmin, ymin, zmin, xmax, ymax, zmax
  GridStorage GRIDDATA;                         // (x, y, z), x fastest, as stored: little-endian
  std::int64_t atom_count = 0;
  ClearedArray<double> XYZ;          // x, y, z of each atom
  ClearedArray<std::int32_t> CHARGE;  // atomic number of each atom
};

// Releases GRIDDATA, XYZ and CHARGE, in this order, once the value lines
// are written.
inline void release_arrays(SharedValues& values) {
  values.GRIDDATA = {};
  values.XYZ.release();
  values.CHARGE.release();
}

}  // namespace gridmorph
