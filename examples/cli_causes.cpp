#include "cli_causes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kernel/kernel.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

std::string log_path() {
  const std::string documents = kplat::documents_folder();
  return documents.empty() ? std::string() : documents + "/Log Files/kestrova.log";
}

bool failure_line(const std::string& line) { return line.rfind(" *** ", 0) == 0 || line.rfind("  *  ", 0) == 0; }

// FFmpeg's context prefix "[name @ 0x55d0...] " becomes "name: ", or
// nothing for a context without a name: the address means nothing to a user.
std::string without_context_address(const std::string& line) {
  const size_t open = line.find('[');
  const size_t at = line.find(" @ 0x", open);
  const size_t close = line.find("] ", at);
  if (open == std::string::npos || at == std::string::npos || close == std::string::npos ||
      line.find_first_not_of("0123456789abcdefABCDEF", at + 5) != close)
    return line;
  const std::string name = line.substr(open + 1, at - open - 1);
  return line.substr(0, open) + (name.empty() || name == "NULL" ? "" : name + ": ") + line.substr(close + 2);
}

}  // namespace

bool LogMark::identify(const std::string& path, Identity* identity) {
  struct statx st {};
  if (path.empty() || statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_SIZE | STATX_BTIME, &st) != 0) return false;
  identity->inode = st.stx_ino;
  identity->size = st.stx_size;
  // Without a birth time (a file system that keeps none) the inode alone
  // has to do.
  if (st.stx_mask & STATX_BTIME) {
    identity->born_s = st.stx_btime.tv_sec;
    identity->born_ns = st.stx_btime.tv_nsec;
  }
  return true;
}

LogMark::LogMark() { marked_ = identify(log_path(), &mark_); }

std::vector<std::string> LogMark::failures() const {
  const std::string path = log_path();
  Identity now;
  if (!identify(path, &now)) return {};
  // A log made anew since the mark holds only lines written after it.
  const uint64_t from = marked_ && now == mark_ && now.size >= mark_.size ? mark_.size : 0;
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  // Other processes of the user share the log: only this process's lines
  // (its children's among them) tell its causes.
  const std::string own = kplat::log_line_tag(kplat::current_process_id());
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(own, 0) != 0) continue;
    line.erase(0, own.size());
    if (!failure_line(line)) continue;
    line.erase(0, 5);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(without_context_address(line));
  }
  return lines;
}

std::string LogMark::first_error() const {
  const std::vector<std::string> lines = failures();
  return lines.empty() ? std::string() : lines.front();
}

bool LogMark::logged(const std::string& fragment) const {
  for (const std::string& line : failures())
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

bool program_refused(const std::string& line) { return line.find(" but refused to start it: ") != std::string::npos; }

ProgramFailure program_failure(const std::string& first_error) {
  if (!program_refused(first_error)) return {first_error, "check that kestrova is installed completely"};
  const size_t fix = first_error.find("; fix: ");
  if (fix != std::string::npos)
    return {first_error.substr(0, fix), "let only its owner write there: " + first_error.substr(fix + 7)};
  return {first_error, "keep the programs where only root or you can change them, or name such a folder in "
                       "KESTROVA_PROGRAM_DIR"};
}

std::string input_problem(const std::string& path) {
  // The decoder is a program of its own: this one's standard input is not
  // its to read.
  for (const char* name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"})
    if (fs::path(path).lexically_normal() == name) return "standard input cannot be read, only a file by its name";
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) return "no such file";
  if (fs::is_directory(status)) return "it is a folder, not a media file";
  if (!fs::is_regular_file(status)) return "it is not a regular file";
  if (access(path.c_str(), R_OK) != 0) return "permission denied";
  return {};
}

std::string output_problem(const std::string& path, bool overwrite) {
  std::error_code error;
  // The name itself: a link there, even one that leads nowhere, is never
  // written through.
  const fs::file_status status = fs::symlink_status(path, error);
  if (fs::is_symlink(status)) return "it is a symbolic link; choose another name";
  if (fs::is_directory(status)) return "it is a folder";
  if (fs::exists(status)) {
    if (!fs::is_regular_file(status)) return "it is not a regular file";
    if (!overwrite) return "it exists; give -y (--overwrite) to replace it, or choose another name";
  }
  const fs::path folder = fs::path(path).parent_path();
  if (!fs::is_directory(folder, error)) return "its folder " + folder.string() + " does not exist; create it first";
  if (access(folder.c_str(), W_OK) != 0) return "its folder " + folder.string() + " is not writable";
  return {};
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::equivalent(a, b, error)) return true;
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

std::string absolute_path(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return (error ? fs::path(path) : absolute).lexically_normal().string();
}

}  // namespace cli
