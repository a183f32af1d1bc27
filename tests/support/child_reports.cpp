#include "child_reports.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "test_support.h"

namespace fs = std::filesystem;

namespace kestrova_test {

namespace {

bool is_report(const std::string& text) {
  for (const char* mark : {"ERROR: ", "runtime error", "WARNING: ThreadSanitizer", "SUMMARY: "})
    if (text.find(mark) != std::string::npos) return true;
  return false;
}

}  // namespace

ChildReports::ChildReports() : root_(make_temp_dir("kestrova-reports-")), given_(sanitizer_settings()) {
  // Each variable exists from here on: a test's setenv then replaces a
  // value instead of growing the environment under a thread a test left
  // running that reads it.
  send_reports_to(root_);
}

ChildReports::~ChildReports() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void ChildReports::OnTestStart(const testing::TestInfo& test) {
  const std::string name = std::string(test.test_suite_name()) + "." + test.name();
  const std::string folder = root_ + "/" + std::to_string(test_folders_.size());
  fs::create_directory(folder);
  test_folders_[name] = folder;
  send_reports_to(folder);
}

void ChildReports::OnTestEnd(const testing::TestInfo& test) {
  // Processes started between tests (a suite's set-up) report outside them.
  send_reports_to(root_);
  const std::string reports =
      new_reports(test_folders_[std::string(test.test_suite_name()) + "." + test.name()]);
  if (!reports.empty()) ADD_FAILURE() << "a process this test started wrote a sanitizer report:\n" << reports;
}

void ChildReports::send_reports_to(const std::string& folder) {
  for (const auto& [name, value] : report_to_files(given_, folder + "/report")) setenv(name.c_str(), value.c_str(), 1);
}

bool ChildReports::no_late_reports() {
  wait_until([] { return child_processes().empty(); }, std::chrono::seconds(10));
  bool none = true;
  const auto tell = [&none](const std::string& what, const std::string& reports) {
    if (reports.empty()) return;
    std::fprintf(stderr, "%s:\n%s\n", what.c_str(), reports.c_str());
    none = false;
  };
  for (const auto& [test, folder] : test_folders_)
    tell("A process that " + test + " started wrote a sanitizer report after the test ended", new_reports(folder));
  tell("A process started outside the tests wrote a sanitizer report", new_reports(root_));
  return none;
}

std::string ChildReports::new_reports(const std::string& folder) {
  std::string reports;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string path = entry.path().string();
    // Files are named report.PID. One that holds no report yet is looked
    // at again later: it may be empty, or hold only a note that is no
    // report (LeakSanitizer's "Running thread N was not suspended" when a
    // child is stopped or killed during its leak check).
    if (!entry.is_regular_file() || seen_.count(path)) continue;
    const std::string text = read_file(path);
    if (!is_report(text)) continue;
    seen_.insert(path);
    const std::string name = entry.path().filename().string();
    reports += "process " + name.substr(name.find('.') + 1) + ":\n" + text;
  }
  return reports;
}

}  // namespace kestrova_test
