#include "main/arguments.hpp"

#include "stream/record_writing.hpp"

namespace gridmorph {

ArgumentScan scan_arguments(std::span<const std::string_view> arguments) {
  ArgumentScan scan;
  for (std::string_view argument : arguments) {
    // ARGMNT: cut to 1024 characters; the padding blanks are only implied.
    std::string_view argmnt = argument.substr(0, ARGUMENT_LENGTH);
    if (argmnt.starts_with(facts::HELP_PREFIX)) {
      scan.help = true;
      return scan;
    }
    const std::size_t last = argmnt.find_last_not_of(' ');
    const std::string_view trimmed = last == std::string_view::npos ? std::string_view{} : argmnt.substr(0, last + 1);
    if (trimmed.find(facts::SKIPPED_MARK) != std::string_view::npos) continue;
    scan.FILENAME.assign(trimmed);
  }
  return scan;
}

// The help text is kept word for word as users and scripts know it, the odd
// example line (another program's name, the .cub ending) included: do not
// "correct" it.
void write_help_text() {
  write_list_record({"Tool to convert plx or plt files to cube (.cub) format "});
  write_list_record({"Just call gridmorph with the name of the plx/plt file as input,"});
  write_list_record({" Example:   gridsketch td.plx > td.cub"});
  write_list_record({"The data is printed to standard out by default."});
  write_list_record({" OPTIONS: "});
  write_list_record({"    -vec  indicates that the file is a vector file of pvx type"});
  write_list_record({"    -h    prints this help"});
}

}  // namespace gridmorph
