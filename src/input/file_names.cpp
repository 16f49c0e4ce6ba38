/*
 * Builds file names as plain text: apart from the current directory query nothing here asks the
 * system, so names are neither checked for existence nor freed of "." and ".." parts.
 */
#include "input/file_names.hpp"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace gridmorph {

std::string_view trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string expand_home(std::string_view name, const char* home) {
  // "~/a" with home "/home/u" becomes "/home/u/a"; a lone "~" or "~u/a" stays unchanged.
  if (!name.starts_with("~/")) return std::string(name);
  std::string expanded = home != nullptr ? home : "";
  expanded.append(name.substr(1));
  return expanded;
}

std::string full_path_name(std::string_view name, std::string_view current_directory) {
  if (name.starts_with('/')) return std::string(name);
  std::string full(current_directory);
  full.append("/").append(name);
  return full;
}

std::optional<std::string> current_directory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    // ERANGE means that the path did not fit, so the buffer doubles and the call is repeated.
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace gridmorph
