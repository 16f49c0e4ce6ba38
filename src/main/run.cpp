/*
 * Sets up the process, scans the arguments and drives the conversion from plot file to cube file.
 * The phases share their results through one SharedValues object, each relying on fields filled by
 * earlier ones.
 */
#include "main/run.hpp"

#include <string_view>
#include <vector>

#include "base/endings.hpp"
#include "base/fp_environment.hpp"
#include "base/shared_values.hpp"
#include "base/standard_streams.hpp"
#include "input/coord_reader.hpp"
#include "input/plot_reader.hpp"
#include "input/title.hpp"
#include "main/arguments.hpp"
#include "output/cube_writer.hpp"

namespace gridmorph {

void run(int argc, char** argv) {
  set_run_arithmetic();
  guard_standard_streams();

  // With argc 0 both ends are argv and the list is empty; otherwise the program name is left out.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const ArgumentScan scan = scan_arguments(arguments);
  if (scan.help) {
    write_help_text();
    quiet_exit(0);
  }

  SharedValues values;
  convert(scan.FILENAME, values);
  normal_end();
}

void convert(std::string_view FILENAME, SharedValues& values) {
  PlotFile plot = open_and_check(FILENAME, values.type_code);
  compose_title(values.type_code, values.WASISTDRIN);
  write_title_lines(values);
  read_coord_file(values);
  read_counts_and_extents(plot, values.NX, values.PLXDAT);
  write_cube_header(values, values.PLXDAT);
  // Also closes the plot file, so its header records must be read before this.
  read_grid(plot, values);
  write_value_lines(values);
  release_arrays(values);
}

}  // namespace gridmorph
