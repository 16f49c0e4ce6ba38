/*
 * Forks a child that sets up its directory, descriptors, user, processors and environment and then
 * calls execv, while the parent waits and gathers status, peak memory and captured text into an
 * Outcome. run_gridmorph and run_shell build the command and leave the rest to run_in. The capture
 * files lie beside the TempDir, not in it, so a test that looks into the directory does not meet
 * them. A failed setup step in the child shows as exit status 120 to 123, a failed execv as 127.
 */
#include "run_program.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An exit with 3 gives 3; a death by SIGKILL gives 128 + 9 = 137, as a shell reports it.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

Outcome run_in(const TempDir& dir, const std::vector<std::string>& command, const RunOptions& options) {
  // Both names derive from the directory's own, so two runs in one TempDir share them and must not
  // overlap.
  const auto out_path = dir.path().parent_path() / (dir.path().filename().string() + ".out");
  const auto err_path = dir.path().parent_path() / (dir.path().filename().string() + ".err");
  const std::string stdout_target = options.stdout_path.value_or(out_path.string());
  const bool drop_root = options.unprivileged && ::geteuid() == 0;
  // mkdtemp creates the directory for its owner alone. Others gain reading and entering, but not
  // writing.
  if (drop_root)
    std::filesystem::permissions(dir.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // _exit, unlike exit, skips the exit handlers and stdio buffers that the child inherited from
    // the test process.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
    // Opened after chdir, so a relative stdout_path lands in the test's directory, and before root
    // is dropped, so the files are created with the parent's rights.
    const int out = ::open(stdout_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) ::_exit(121);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // A descriptor numbered 0 to 2 is itself a standard stream by now and must stay open.
    for (int fd : {in, out, err})
      if (fd > 2) ::close(fd);
    // The group goes first: once setuid has given up root, setgid would be refused.
    if (drop_root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(122);
    if (!options.processors.empty()) {
      cpu_set_t chosen;
      CPU_ZERO(&chosen);
      for (int processor : options.processors) CPU_SET(processor, &chosen);
      if (::sched_setaffinity(0, sizeof chosen, &chosen) != 0) ::_exit(123);
    }
    // Closing follows the redirection, so the program finds the descriptor absent, not tied to
    // /dev/null or a capture file.
    if (options.close_stdin) ::close(0);
    if (options.close_stdout) ::close(1);
    if (options.close_stderr) ::close(2);
    // Only the child's environment changes; a name not in the map keeps its inherited value.
    for (const auto& [name, value] : options.environment) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int raw = 0;
  rusage usage{};
  // wait4 also reports the resource use of this one child, and a wait interrupted by a signal is
  // taken up again.
  while (::wait4(child, &raw, 0, &usage) < 0 && errno == EINTR) {
  }
  Outcome outcome;
  outcome.status = decode_status(raw);
  outcome.peak_rss_kb = usage.ru_maxrss;
  // With stdout_path set, out stays empty and the test reads the target itself; removing the
  // absent out_path below is then harmless.
  if (!options.stdout_path) outcome.out = slurp(out_path);
  outcome.err = slurp(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return outcome;
}

}  // namespace

std::vector<int> allowed_processors(int count) {
  cpu_set_t allowed;
  std::vector<int> chosen;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return chosen;
  for (int processor = 0; processor < CPU_SETSIZE && static_cast<int>(chosen.size()) < count; ++processor)
    if (CPU_ISSET(processor, &allowed)) chosen.push_back(processor);
  // All or nothing: with processors 1, 4 and 5 allowed, a count of 2 gives {1, 4} and a count of 4
  // gives an empty list.
  if (static_cast<int>(chosen.size()) < count) chosen.clear();
  return chosen;
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so this string holds the real name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "gridmorph-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overloads that take an error code keep the destructor from throwing.
  std::error_code ignored;
  // Restore permissions a test may have taken away, so that removal works.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string& name) const { return slurp(path_ / name); }

// A copy of the binary that an unprivileged user may run whatever the
// permissions of the build tree, made once per test process and removed
// with it.
std::string binary_for_anyone() {
  // directory must stay declared before path, whose initializer uses it.
  struct Copy {
    TempDir directory;
    std::filesystem::path path = directory / "gridmorph";
    Copy() {
      using std::filesystem::perms;
      const auto anyone = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                          perms::others_exec;
      std::filesystem::copy_file(GRIDMORPH_BINARY, path);
      std::filesystem::permissions(directory.path(), anyone);
      std::filesystem::permissions(path, anyone);
    }
  };
  // Made on the first call and destroyed at normal exit of the test process; the children of
  // run_in leave by execv or _exit and so never remove it.
  static const Copy copy;
  return copy.path.string();
}

Outcome run_gridmorph(const TempDir& dir, const std::vector<std::string>& arguments, const RunOptions& options) {
  // The same condition as in run_in: the copy is needed exactly when the child gives up root.
  const bool drop_root = options.unprivileged && ::geteuid() == 0;
  std::vector<std::string> command = {drop_root ? binary_for_anyone() : std::string(GRIDMORPH_BINARY)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_in(dir, command, options);
}

Outcome run_shell(const TempDir& dir, const std::string& script, RunOptions options) {
  // options is a copy, so the caller's map is untouched; a GRIDMORPH entry of its own is
  // overridden.
  options.environment["GRIDMORPH"] = GRIDMORPH_BINARY;
  return run_in(dir, {"/bin/sh", "-c", script}, options);
}

}  // namespace e2e
