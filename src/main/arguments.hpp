// The command-line scan: the help option, the ignored "-vec", and the plot
// file name (the last other argument wins).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/shared_facts.hpp"

namespace gridmorph {

inline constexpr std::size_t ARGUMENT_LENGTH = facts::NAME_BYTES;

struct ArgumentScan {
  bool help = false;
  // FILENAME without its trailing blanks; leading blanks stay.  Empty when
  // no argument named a file.
  std::string FILENAME;
};

ArgumentScan scan_arguments(std::span<const std::string_view> arguments);

// The help text, its seven message records.
void write_help_text();

}  // namespace gridmorph
