// Sanitizer reports of the processes a test starts. The library gives its
// children (zarnu, velto) no standard streams, so what AddressSanitizer,
// LeakSanitizer, UndefinedBehaviorSanitizer or ThreadSanitizer says in one
// of them would otherwise be lost, and a test that expects its child to fail,
// or kills it, would pass whatever the sanitizer said.
//
// Before each test the sanitizers' option variables are given a log_path in
// a folder of that test's own; every process started from then on (children
// and theirs) inherits them and writes its reports there. A report found
// there when the test ends fails the test. A report that comes later (a
// child that ended after its test), or of a process started outside the
// tests (a suite's set-up), fails the program. A child killed by
// SIGKILL writes nothing, so a test whose point is the kill passes, but not
// when that child reported earlier.
//
// This process's own reports still go to its standard error: the runtime
// read its options before main.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "test_support.h"

namespace kestrova_test {

class ChildReports : public testing::EmptyTestEventListener {
 public:
  ChildReports();
  ~ChildReports() override;

  void OnTestStart(const testing::TestInfo& test) override;
  void OnTestEnd(const testing::TestInfo& test) override;

  // Waits a little (children a test left may be ending), then says on
  // standard error which reports came after their test had ended; true
  // when there were none.
  bool no_late_reports();

 private:
  // Sends the reports of the processes started from now on to `folder`.
  void send_reports_to(const std::string& folder);
  // The reports in `folder` not seen before, each as "process PID:\n" and
  // its text.
  std::string new_reports(const std::string& folder);

  std::string root_;
  SanitizerSettings given_;                           // as this program was given them
  std::map<std::string, std::string> test_folders_;   // test name -> its report folder
  std::set<std::string> seen_;                        // report files already shown
};

}  // namespace kestrova_test
