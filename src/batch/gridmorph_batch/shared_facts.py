"""Facts gridmorph and gridmorph-batch share, written once: this module is
read by the batch and, at configure time, by CMake (cmake/shared_facts.cmake),
which writes gridmorph's header base/shared_facts.hpp from it.  A test holds
both manual pages' status tables against the tables below.

Keep to the two forms CMake reads, one a line: NAME = <decimal integer>
and NAME = "<text>"; every such line becomes a constant of the header.
"""

# The package's version: the one place it is written.  CMake's project()
# takes it from here, the configure step and a test hold debian/changelog's
# newest entry and the manual pages' headers to it, and gridmorph-batch
# --version shows it.
PACKAGE_VERSION = "1.0.0"

# gridmorph uses a second thread from this many grid values on, when it has
# two processors: a conversion of such a grid takes two of the batch's places.
HELPED_GRID_VALUES = 1048576
# gridmorph cuts an argument to this many bytes, and refuses a plot file
# whose full path name (current directory, "/", name) is longer.
NAME_BYTES = 1024
# An argument starting with this asks gridmorph for its help text.
HELP_PREFIX = "-h"
# An argument holding this is skipped by gridmorph (the vector file option).
SKIPPED_MARK = "-vec"

# gridmorph's exit statuses: its own checks, its message stops (4, 6, 7, 8;
# an older gridmorph ended those with 0, which is why the batch also takes
# any text on its standard error as a failure), the numbers of its fatal
# input/output errors (9 to 64), and the end by SIGPIPE.
NORMAL_END = 0
PLOT_FILE_NOT_FOUND = 1
NOT_A_PLOT_FILE = 2
INCOMPLETE_PLOT_FILE = 3
NO_COORD_MARKER = 4
NO_POINT_COUNTS = 5
NO_MEMORY_FOR_ATOMS = 6
NO_MEMORY_FOR_GRID = 7
SHORT_GRID = 8
PERMISSION_DENIED = 9
END_OF_FILE_DURING_READ = 24
FILE_NOT_FOUND = 29
OPEN_FAILURE = 30
NON_EXISTENT_RECORD = 36
ERROR_DURING_WRITE = 38
ERROR_DURING_READ = 39
NO_SUCH_DEVICE = 42
FILE_NAME_ERROR = 43
LIST_IO_SYNTAX_ERROR = 59
INPUT_CONVERSION_ERROR = 64
ENDED_BY_SIGPIPE = 141
GRIDMORPH_STATUSES = (
    NORMAL_END,
    PLOT_FILE_NOT_FOUND,
    NOT_A_PLOT_FILE,
    INCOMPLETE_PLOT_FILE,
    NO_COORD_MARKER,
    NO_POINT_COUNTS,
    NO_MEMORY_FOR_ATOMS,
    NO_MEMORY_FOR_GRID,
    SHORT_GRID,
    PERMISSION_DENIED,
    END_OF_FILE_DURING_READ,
    FILE_NOT_FOUND,
    OPEN_FAILURE,
    NON_EXISTENT_RECORD,
    ERROR_DURING_WRITE,
    ERROR_DURING_READ,
    NO_SUCH_DEVICE,
    FILE_NAME_ERROR,
    LIST_IO_SYNTAX_ERROR,
    INPUT_CONVERSION_ERROR,
    ENDED_BY_SIGPIPE,
)

# gridmorph's statuses whose message ends its standard output (what it
# wrote holds nothing else: they come before any grid value).
MESSAGE_STATUSES = (
    PLOT_FILE_NOT_FOUND,
    NOT_A_PLOT_FILE,
    INCOMPLETE_PLOT_FILE,
    NO_POINT_COUNTS,
)

# The statuses of the batch's own failures of one file, in its FAILED lines.
NOT_FOUND = 80
SAME_CUBE = 81
CANNOT_WRITE = 82
COMPRESSOR_FAILED = 83
CANNOT_START = 84
NO_REPORT = 85
INPUTS_CHANGED = 86
COORD_UNUSABLE = 87
NO_LOCKS = 88
BATCH_FILE_STATUSES = (
    NOT_FOUND,
    SAME_CUBE,
    CANNOT_WRITE,
    COMPRESSOR_FAILED,
    CANNOT_START,
    NO_REPORT,
    INPUTS_CHANGED,
    COORD_UNUSABLE,
    NO_LOCKS,
)

# The batch's own exit statuses (and 128 + N when signal N stopped it).
ALL_DONE = 0
SOME_NOT_DONE = 1
USAGE_ERROR = 2
BATCH_EXIT_STATUSES = (
    ALL_DONE,
    SOME_NOT_DONE,
    USAGE_ERROR,
)
