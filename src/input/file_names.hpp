// Names of the input files: blank trimming, "~/" expansion and the full
// path name that diagnostics give and whose length is limited.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/shared_facts.hpp"

namespace gridmorph {

inline constexpr std::size_t FULL_PATH_MAX = facts::NAME_BYTES;

// The text without its leading and trailing blanks.
std::string_view trim_blanks(std::string_view text);

// A name beginning with "~/" stands for HOME followed by the rest of the name
// from its "/" on; without HOME the "~" is dropped.
std::string expand_home(std::string_view name, const char* home);

// The current directory, a "/" and the name; an absolute name stays as it is.
std::string full_path_name(std::string_view name, std::string_view current_directory);

// The current directory, or nothing when the system cannot tell it.
std::optional<std::string> current_directory();

}  // namespace gridmorph
