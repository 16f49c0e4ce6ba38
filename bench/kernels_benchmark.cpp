// The two kernels of the value lines, alone: the exponent 13/5 conversion
// (ns per value on density-like values) and the walk over the grid in output
// order (z fastest) against the storage order (x fastest).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "output/value_lines.hpp"
#include "text/exponent_field.hpp"
#include "text/fixed_field.hpp"
#include "text/records.hpp"
#include "text/value_kernels.hpp"

namespace {

std::vector<float> density_like_values(std::size_t count) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> decades(-30.0, 3.0);
  std::vector<float> values(count);
  for (float& v : values) v = static_cast<float>(std::pow(10.0, decades(random)));
  for (std::size_t i = 0; i < count; i += 17) values[i] = 0.0f;
  return values;
}

void BM_ExponentField(benchmark::State& state) {
  const std::vector<float> values = density_like_values(1 << 16);
  char out[13];
  for (auto _ : state) {
    for (float v : values) {
      gridmorph::format_exponent_13_5(out, v);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ExponentField);

void BM_FixedField(benchmark::State& state) {
  const std::vector<float> values = density_like_values(1 << 16);
  char out[12];
  for (auto _ : state) {
    for (float v : values) {
      gridmorph::format_fixed_12_6(out, v);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_FixedField);

// Whole value records (six fields and a line feed each) from a column of
// 512 values, through each kernel this processor runs.
void BM_ValueRecords(benchmark::State& state) {
  const gridmorph::ValueKernel kernel = gridmorph::ALL_VALUE_KERNELS[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(gridmorph::value_kernel_name(kernel)));
  if (!gridmorph::value_kernel_runs_here(kernel)) {
    state.SkipWithError("this kernel does not run here");
    return;
  }
  const std::vector<float> values = density_like_values(1 << 16);
  std::vector<char> out(gridmorph::value_records_size(512));
  for (auto _ : state) {
    for (std::size_t first = 0; first < values.size(); first += 512) {
      const std::size_t length =
          gridmorph::compose_value_columns_with(kernel, out.data(), values.data() + first, 512, 1);
      benchmark::DoNotOptimize(length);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ValueRecords)->DenseRange(0, std::size(gridmorph::ALL_VALUE_KERNELS) - 1);

// The value-line walk over an n³ grid without formatting: naive strided
// order, the blocked order of the writer, and storage order for reference.
void BM_Walk(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const int mode = static_cast<int>(state.range(1));
  std::vector<float> grid(static_cast<std::size_t>(n * n * n), 1.0f);
  for (auto _ : state) {
    double sum = 0;
    if (mode == 0) {
      for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j < n; ++j)
          for (std::int64_t k = 0; k < n; ++k) sum += grid[static_cast<std::size_t>(i + n * (j + n * k))];
    } else if (mode == 1) {
      gridmorph::walk_columns(grid.data(), n, n, n, [&](const float* columns, std::int64_t length, std::int64_t count) {
        for (std::int64_t k = 0; k < length * count; ++k) sum += columns[k];
      });
    } else {
      for (float v : grid) sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n * n * n);
  state.SetLabel(mode == 0 ? "naive z-fastest" : mode == 1 ? "blocked z-fastest" : "storage order");
}
BENCHMARK(BM_Walk)->ArgsProduct({{256, 512}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
