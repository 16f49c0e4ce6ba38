// The slab gather for processors without a vector version: value by value.
#include "output/slab_gather.hpp"

namespace gridmorph {

void gather_slab_row(const float* source, float* target, std::int64_t nz, std::int64_t plane,
                     std::int64_t column_stride, std::int64_t width) noexcept {
  gather_values(source, target, plane, column_stride, 0, nz, 0, width);
}

void gather_grid_block(const float* source, float* block, std::int64_t nx, std::int64_t ny,
                       std::int64_t planes) noexcept {
  gather_grid_block_by_rows(source, block, nx, ny, planes);
}

}  // namespace gridmorph
