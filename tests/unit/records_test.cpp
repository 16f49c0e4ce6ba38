#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printf_oracle.hpp"
#include "text/exponent_field.hpp"
#include "text/records.hpp"
#include "text/value_kernels.hpp"

namespace {

using gridmorph::compose_formatted_record;
using gridmorph::compose_list_records;
using gridmorph::FieldValue;

std::string formatted(const gridmorph::FieldFormat& format, std::initializer_list<FieldValue> values) {
  char out[gridmorph::FORMATTED_RECORD_MAX + 8];
  const std::size_t length =
      compose_formatted_record(out, format, std::span<const FieldValue>(values.begin(), values.size()));
  return std::string(out, length);
}

TEST(ListRecord, WrapsAtEightyColumns) {
  const std::string name62(62, 'n');
  const std::string name63(63, 'n');
  const std::string name70(70, 'n');
  const struct {
    const char* hazard;
    std::vector<std::string> items;
    std::string expected;
  } cases[] = {
      {"two items on one record", {"Sorry, file name ", "data.plt"}, " Sorry, file name data.plt\n"},
      {"empty second item keeps the trailing blank", {"Sorry, file name ", ""}, " Sorry, file name \n"},
      {"62-character name fills exactly 80 columns", {"Sorry, file name ", name62}, " Sorry, file name " + name62 + "\n"},
      {"63-character name moves to its own record", {"Sorry, file name ", name63}, " Sorry, file name \n " + name63 + "\n"},
      {"70-character name moves to its own record", {"Sorry, file name ", name70}, " Sorry, file name \n " + name70 + "\n"},
      {"79 characters exactly fit", {std::string(79, 'a')}, " " + std::string(79, 'a') + "\n"},
      {"80 characters split 79 + 1", {std::string(80, 'a')}, " " + std::string(79, 'a') + "\n a\n"},
      {"200 characters split in pieces of 79", {std::string(200, 'b')},
       " " + std::string(79, 'b') + "\n " + std::string(79, 'b') + "\n " + std::string(42, 'b') + "\n"},
      {"long item after a short one starts a new record and is cut", {"ab", std::string(100, 'c')},
       " ab\n " + std::string(79, 'c') + "\n " + std::string(21, 'c') + "\n"},
      {"blanks of an item are kept", {" OPTIONS: "}, "  OPTIONS: \n"},
      {"empty single item", {""}, " \n"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string_view> items(c.items.begin(), c.items.end());
    EXPECT_EQ(compose_list_records(items), c.expected) << c.hazard;
  }
}

TEST(FormattedRecord, ShapesOfTheThreeFormats) {
  using gridmorph::ATOM_FORMAT;
  using gridmorph::HEADER_FORMAT;
  using gridmorph::VALUE_FORMAT;
  // Header: no blank between the integer and the first field; no trailing blank.
  EXPECT_EQ(formatted(HEADER_FORMAT, {1, -1.8897262f, -1.8897262f, -2.8345892f}),
            "1   -1.889726    -1.889726    -2.834589");
  EXPECT_EQ(formatted(HEADER_FORMAT, {-2147483647 - 1, 0.0f, 0.0f, 0.0f}).size(), 11u + 38u);
  EXPECT_EQ(formatted(ATOM_FORMAT, {8, 0.0, 1.5, -2.25, 0.0}),
            "8    0.000000     1.500000    -2.250000     0.000000");
  EXPECT_EQ(formatted(VALUE_FORMAT, {0.25f}), "  0.25000E+00");
  EXPECT_EQ(formatted(VALUE_FORMAT, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}).size(), 78u);
  // Skips before the first missing value move the position but write nothing.
  EXPECT_EQ(formatted(HEADER_FORMAT, {7, 1.0f}), "7    1.000000");
  EXPECT_EQ(formatted(HEADER_FORMAT, {7}), "7");
}

// A value record as printf's correctly rounded fields make it.
std::string oracle_record(const float* values, std::size_t count) {
  std::string record;
  for (std::size_t i = 0; i < count; ++i) record += oracle::exponent_13_5(values[i]);
  return record;
}

// The value lines are formed by a direct path and the header lines by the
// general field walk: both must give printf's text for every count and
// kind of value.
TEST(FormattedRecord, ValueRecordsMatchPrintf) {
  std::mt19937 random(11);
  std::uniform_int_distribution<std::uint32_t> any_bits;
  for (int line = 0; line < 20000; ++line) {
    float values[6];
    std::vector<FieldValue> fields;
    const std::size_t count = 1 + static_cast<std::size_t>(line % 6);
    for (std::size_t i = 0; i < count; ++i) {
      values[i] = std::bit_cast<float>(any_bits(random));
      fields.emplace_back(values[i]);
    }
    char general[gridmorph::FORMATTED_RECORD_MAX + 8];
    char direct[gridmorph::FORMATTED_RECORD_MAX + 8];
    const std::size_t general_length = compose_formatted_record(general, gridmorph::VALUE_FORMAT, fields);
    const std::size_t direct_length = gridmorph::format_exponent_fields(direct, values, count);
    const std::string expected = oracle_record(values, count);
    ASSERT_EQ(std::string(general, general_length), expected) << "the general field walk";
    ASSERT_EQ(std::string(direct, direct_length), expected) << "the fields side by side, as the portable kernel forms them";
  }
}

// The records of a column as printf's fields make them, six values to a
// record, each record with its line feed.
std::string oracle_records(const std::vector<float>& column) {
  std::string text;
  for (std::size_t first = 0; first < column.size(); first += 6)
    text += oracle_record(column.data() + first, std::min<std::size_t>(6, column.size() - first)) + "\n";
  return text;
}

using gridmorph::ValueKernel;

std::string composed(ValueKernel kernel, const std::vector<float>& column) {
  std::vector<char> out(gridmorph::value_records_size(column.size()));
  return std::string(out.data(),
                     gridmorph::compose_value_columns_with(kernel, out.data(), column.data(), column.size(), 1));
}

// The kernels this processor runs; the others are named on the test's output.
std::vector<ValueKernel> kernels_here() {
  std::vector<ValueKernel> kernels;
  for (ValueKernel kernel : gridmorph::ALL_VALUE_KERNELS) {
    if (gridmorph::value_kernel_runs_here(kernel)) kernels.push_back(kernel);
    else std::printf("the %s kernel does not run here: not checked\n", gridmorph::value_kernel_name(kernel).data());
  }
  return kernels;
}

#if defined(__x86_64__)
// The instruction sets of this machine as the operating system reports
// them (the flags of /proc/cpuinfo), apart from the program's own test;
// empty where it does not tell.
std::set<std::string> processor_flags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (!line.starts_with("flags")) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
  }
  return {};
}
#endif

// The kernels whose instructions this machine has.
std::vector<ValueKernel> kernels_the_machine_has() {
  std::vector<ValueKernel> kernels{ValueKernel::PORTABLE};
#if defined(__x86_64__)
  const std::set<std::string> flags = processor_flags();
  const auto has = [&](std::initializer_list<const char*> names) {
    return std::all_of(names.begin(), names.end(), [&](const char* name) { return flags.contains(name); });
  };
  if (has({"avx2"})) kernels.push_back(ValueKernel::AVX2);
  if (has({"avx512f", "avx512bw", "avx512vl", "avx512vbmi"})) kernels.push_back(ValueKernel::AVX512);
#elif defined(__aarch64__)
  kernels.push_back(ValueKernel::NEON);
#endif
  return kernels;
}

// A kernel that is left unchecked must be one the machine cannot run: on a
// machine with its instructions, a build that lost it or a wrong support
// test would leave it unchecked here and unused by the program.
TEST(ValueRecords, EveryKernelTheMachineHasRunsHere) {
  for (ValueKernel kernel : kernels_the_machine_has())
    EXPECT_TRUE(gridmorph::value_kernel_runs_here(kernel))
        << "the machine has the " << gridmorph::value_kernel_name(kernel)
        << " kernel's instructions, but the kernel does not run here";
}

// Values whose fields take a path of their own: ties in the lower and the
// upper decade of a binade, a carry into a new digit, both zeros, the ends
// of the fast range and everything beyond it, and values whose exact
// fraction reaches one half while a shortened multiplier puts it just below
// (found by a search over the binades where the multiplier is inexact).
const float HAZARDS[] = {
    1234.25f, 1234.75f, 10.0625f, 10.1875f, 0.00390625f, 123455.0f, 9.999996f, 99999.5f, 0.0f, -0.0f, -1.0f, 1.0f,
    1000.0f, std::nextafter(1000.0f, 0.0f), 1e-5f, std::nextafter(1e-5f, 1.0f), 65535.996f, 65536.0f, -65536.0f,
    std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(), -1e-40f,
    std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), std::bit_cast<float>(0xffc00001u),
    std::bit_cast<float>(0x013273c6u), std::bit_cast<float>(0x03650064u), std::bit_cast<float>(0x0677e8b4u),
    std::bit_cast<float>(0x893405eeu)};

// Both value-record paths against printf: every column length
// from 0 to 40 (so every place a batch of values can start within a record,
// and every short last batch and record), filled from a sample of all bit
// patterns and with each hazard at every position.
TEST(ValueRecords, EveryKernelMatchesPrintf) {
  std::vector<std::vector<float>> columns;
  std::mt19937 random(5);
  std::uniform_int_distribution<std::uint32_t> any_bits;
  for (int round = 0; round < 2000; ++round) {
    std::vector<float> column(static_cast<std::size_t>(round % 41));
    for (float& value : column) value = std::bit_cast<float>(any_bits(random));
    columns.push_back(column);
  }
  for (std::size_t length = 1; length <= 26; ++length) {
    for (float hazard : HAZARDS) {
      for (std::size_t at = 0; at < length; ++at) {
        std::vector<float> column(length, 0.5f);
        column[at] = hazard;
        columns.push_back(column);
      }
    }
  }
  for (ValueKernel kernel : kernels_here()) {
    for (const auto& column : columns)
      ASSERT_EQ(composed(kernel, column), oracle_records(column))
          << gridmorph::value_kernel_name(kernel) << ", " << column.size() << " values";
  }
  // And the program's own choice, through the record writer.
  for (const auto& column : columns) {
    std::vector<char> out(gridmorph::value_records_size(column.size()));
    ASSERT_EQ(std::string(out.data(), gridmorph::compose_value_records(out.data(), column.data(), column.size())),
              oracle_records(column));
  }
}

// Broad sample: a million patterns spread over all 2^32, in columns of 97.
TEST(ValueRecords, VectorKernelsMatchThePortableOneOnASampleOfAllPatterns) {
  const std::vector<ValueKernel> kernels = kernels_here();
  if (kernels.size() < 2) GTEST_SKIP() << "no vector kernel runs here";
  std::vector<float> column(97);
  std::uint64_t pattern = 0;
  while (pattern < (std::uint64_t{1} << 32)) {
    for (float& value : column) value = std::bit_cast<float>(static_cast<std::uint32_t>(pattern += 4099));
    const std::string portable = composed(ValueKernel::PORTABLE, column);
    for (ValueKernel kernel : kernels)
      ASSERT_EQ(composed(kernel, column), portable)
          << gridmorph::value_kernel_name(kernel) << ", column ending at pattern " << pattern;
  }
}

// Columns formed in one call: each column's records start afresh, so a
// column that ends in a short record is followed by a new line, never by
// the next column's values on the same line.
TEST(ValueRecords, ColumnsInOneCallMatchColumnByColumn) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> signed_values(-2.0f, 2.0f);
  for (ValueKernel kernel : kernels_here()) {
    for (std::size_t length = 1; length <= 20; ++length) {
      for (std::size_t columns = 1; columns <= 4; ++columns) {
        std::vector<float> values(length * columns);
        for (float& value : values) value = signed_values(random);
        std::string expected;
        for (std::size_t c = 0; c < columns; ++c)
          expected += oracle_records(std::vector<float>(values.begin() + static_cast<std::ptrdiff_t>(c * length),
                                                         values.begin() + static_cast<std::ptrdiff_t>((c + 1) * length)));
        std::vector<char> out(gridmorph::value_columns_size(length, columns));
        const std::size_t size = gridmorph::compose_value_columns_with(kernel, out.data(), values.data(), length, columns);
        ASSERT_EQ(std::string(out.data(), size), expected)
            << gridmorph::value_kernel_name(kernel) << ", " << columns << " columns of " << length;
      }
    }
  }
}

}  // namespace
