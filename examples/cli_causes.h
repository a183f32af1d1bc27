// Finding out why something failed: the library's own log, and plain
// checks of the files a command names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// The end of the library's log at one moment. The library writes its
// failures there, each line under its process's tag (the log is made anew
// when no other process has it open), so this process's lines added after a
// mark are the causes of what failed after it.
class LogMark {
 public:
  LogMark();
  // The first failure line written since the mark, without its level
  // prefix, or "" when none was written.
  std::string first_error() const;
  // Whether a failure line written since the mark contains `fragment`.
  bool logged(const std::string& fragment) const;
  // Every failure line written since the mark, as first_error() gives one.
  std::vector<std::string> failures() const;

 private:
  // Which file the log was at the mark. A log made anew usually gets the
  // inode just freed by the old one, so its birth time tells them apart.
  struct Identity {
    uint64_t inode = 0;
    int64_t born_s = 0;
    uint32_t born_ns = 0;
    uint64_t size = 0;
    bool operator==(const Identity& other) const {
      return inode == other.inode && born_s == other.born_s && born_ns == other.born_ns;
    }
  };
  static bool identify(const std::string& path, Identity* identity);
  Identity mark_;
  bool marked_ = false;
};

// What to say about a program of kestrova (zarnu, velto) that could not be
// started, from the first failure logged: `cause` without the library's
// fix, and `advice`: to run that fix, to keep such programs where only
// root or the user may change them, or to check the installation.
struct ProgramFailure {
  std::string cause;
  std::string advice;
};
ProgramFailure program_failure(const std::string& first_error);
// Whether a failure line is the library's refusal to start a program.
bool program_refused(const std::string& line);

// Why `path` cannot be read as an input ("" when it looks readable).
std::string input_problem(const std::string& path);
// Why `path` cannot be written as an output ("" when it can be tried).
// A link (even a dangling one) always is, an existing file unless `overwrite`.
std::string output_problem(const std::string& path, bool overwrite);
// True when both names reach the same file (through links or spelling).
bool same_file(const std::string& a, const std::string& b);
// The absolute, lexically clean form of a path given on the command line.
std::string absolute_path(const std::string& path);

}  // namespace cli
