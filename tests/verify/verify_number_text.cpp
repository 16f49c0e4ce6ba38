// Checks the single-precision conversions (fixed-point 12/6 and exponent
// 13/5, alone and within the value records of every kernel this processor
// runs) for every 32-bit pattern against the printf oracle.
//
//   verify_number_text            all 2^32 patterns, on every core
//   verify_number_text STRIDE     every STRIDE-th pattern
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/fp_environment.hpp"
#include "printf_oracle.hpp"
#include "text/exponent_field.hpp"
#include "text/fixed_field.hpp"
#include "text/records.hpp"
#include "text/value_kernels.hpp"

namespace {

// Held around the printf in report, which several worker threads can reach at the same moment.
std::mutex report_lock;
// Counts every mismatch, including those report leaves unprinted, because the final total and the
// exit status come from it.
std::atomic<std::uint64_t> mismatches{0};

// The atomic increment both counts the mismatch and picks who prints: calls that draw 0 to 19
// print, and later ones return before taking the lock.
void report(const char* field, std::uint32_t bits, const std::string& ours, const std::string& expected) {
  if (mismatches.fetch_add(1) >= 20) return;
  std::lock_guard<std::mutex> hold(report_lock);
  std::printf("mismatch %s 0x%08x: ours [%s] oracle [%s]\n", field, bits, ours.c_str(), expected.c_str());
}

// The value records of a run of patterns, as one kernel forms them: the
// field of pattern i of the run.
struct RecordsOfPatterns {
  static constexpr std::size_t COUNT = 48;  // eight whole records
  char text[gridmorph::value_records_size(COUNT)];
  // Records lie FORMATTED_RECORD_MAX + 1 characters apart, with six values in each. Pattern 13 is
  // thus in record 2, column 1, at 2 * (FORMATTED_RECORD_MAX + 1) + EXPONENT_WIDTH.
  const char* field(std::size_t i) const {
    constexpr std::size_t per_record = gridmorph::VALUES_PER_RECORD;
    return text + (gridmorph::FORMATTED_RECORD_MAX + 1) * (i / per_record) +
           gridmorph::EXPONENT_WIDTH * (i % per_record);
  }
};

// Filled by main before the first worker starts and only read afterwards, so the workers share it
// without a lock.
std::vector<gridmorph::ValueKernel> kernels;  // those that run here

// Checks the multiples of stride from first up to but not including end. The caller passes a first
// that is already a multiple; if it is not below end, nothing is checked.
void check_range(std::uint64_t first, std::uint64_t end, std::uint64_t stride, std::atomic<std::uint64_t>& checked) {
  std::uint64_t count = 0;
  char exponent_text[13];
  char fixed_text[12];
  std::vector<RecordsOfPatterns> records(kernels.size());
  float run[RecordsOfPatterns::COUNT];
  for (std::uint64_t run_start = first; run_start < end; run_start += stride * RecordsOfPatterns::COUNT) {
    std::size_t run_length = 0;
    // The last run of a range may be short. At stride 1 a slice of 1048576 patterns leaves 16
    // after 21845 full runs, which also tests a partly filled record.
    for (std::uint64_t pattern = run_start; pattern < end && run_length < RecordsOfPatterns::COUNT; pattern += stride)
      run[run_length++] = std::bit_cast<float>(static_cast<std::uint32_t>(pattern));
    for (std::size_t n = 0; n < kernels.size(); ++n)
      gridmorph::compose_value_columns_with(kernels[n], records[n].text, run, run_length, 1);
    for (std::size_t i = 0; i < run_length; ++i) {
      const float value = run[i];
      const auto bits = std::bit_cast<std::uint32_t>(value);
      gridmorph::format_exponent_13_5(exponent_text, value);
      gridmorph::format_fixed_12_6(fixed_text, value);
      const std::string expected_exponent = oracle::exponent_13_5(value);
      // Widening float to double is exact, so the oracle rounds the same number as the conversion
      // under test.
      const std::string expected_fixed = oracle::fixed_12_6(static_cast<double>(value));
      // Fields are compared by width, as the buffers have no room for a terminator; the strings
      // for report therefore get an explicit length.
      if (std::memcmp(exponent_text, expected_exponent.data(), 13) != 0)
        report("exponent", bits, std::string(exponent_text, 13), expected_exponent);
      for (std::size_t n = 0; n < kernels.size(); ++n)
        if (std::memcmp(records[n].field(i), expected_exponent.data(), 13) != 0)
          report(gridmorph::value_kernel_name(kernels[n]).data(), bits, std::string(records[n].field(i), 13),
                 expected_exponent);
      if (std::memcmp(fixed_text, expected_fixed.data(), 12) != 0)
        report("fixed", bits, std::string(fixed_text, 12), expected_fixed);
      ++count;
    }
  }
  // Added once per range, so the threads do not contend for the shared counter at each pattern.
  checked += count;
}

}  // namespace

int main(int argc, char** argv) {
  gridmorph::set_run_arithmetic();
  std::printf("value records through the kernels:");
  for (gridmorph::ValueKernel kernel : gridmorph::ALL_VALUE_KERNELS) {
    if (!gridmorph::value_kernel_runs_here(kernel)) continue;
    kernels.push_back(kernel);
    std::printf(" %s", gridmorph::value_kernel_name(kernel).data());
  }
  std::printf("\n");
  const std::uint64_t stride = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
  // 2^32 does not fit in 32 bits, so pattern numbers are 64-bit and narrowed only when turned into
  // a float.
  const std::uint64_t total = std::uint64_t{1} << 32;
  // hardware_concurrency may return 0 when the count is unknown; at least one worker must run.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::uint64_t> checked{0};
  std::vector<std::thread> workers;
  // Interleaved slices keep the threads' share of slow patterns even.
  const std::uint64_t slice = std::uint64_t{1} << 20;
  std::atomic<std::uint64_t> next_slice{0};
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (;;) {
        const std::uint64_t s = next_slice.fetch_add(1);
        // Slices 0 to 4095 cover all patterns; a worker that draws a higher number is done.
        if (s * slice >= total) return;
        const std::uint64_t first = s * slice;
        // Rounds up to a multiple of stride, so the chosen patterns do not depend on the slicing.
        // With stride 3, slice 1 begins at 1048578 rather than 1048576.
        const std::uint64_t start = (first + stride - 1) / stride * stride;
        check_range(start, first + slice, stride, checked);
      }
    });
  }
  // The workers use main's locals by reference, and the totals are complete only after all have
  // joined.
  for (auto& worker : workers) worker.join();
  std::printf("patterns checked: %llu, mismatches: %llu\n", static_cast<unsigned long long>(checked.load()),
              static_cast<unsigned long long>(mismatches.load()));
  return mismatches.load() == 0 ? 0 : 1;
}
