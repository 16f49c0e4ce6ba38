// Runs the built gridmorph binary in a fresh temporary directory and
// captures its standard output, standard error and exit status.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
  long peak_rss_kb = 0;
};

struct RunOptions {
  std::map<std::string, std::optional<std::string>> environment;  // nullopt unsets
  std::optional<std::string> stdout_path;  // write standard output there instead
  bool close_stdin = false;
  bool close_stdout = false;
  bool close_stderr = false;
  // Run as an unprivileged user when the tests run as root, so that file
  // permissions apply (the directory becomes readable for that user).
  bool unprivileged = false;
  // Run on these processors only (the child's CPU affinity); empty: as the
  // tests run.
  std::vector<int> processors;
};

// A fresh, empty directory that is removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

Outcome run_gridmorph(const TempDir& dir, const std::vector<std::string>& arguments, const RunOptions& options = {});

// The first `count` processors the tests may run on; empty when they have
// fewer.
std::vector<int> allowed_processors(int count);

// Runs `/bin/sh -c script` in the directory with GRIDMORPH set to the binary.
Outcome run_shell(const TempDir& dir, const std::string& script, RunOptions options = {});

}  // namespace e2e
