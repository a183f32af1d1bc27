/*
 * Joins the names of the left-out cases with "; " and marks the running test as skipped with that
 * list as the message.
 */
#include "left_out_cases.h"

#include <gtest/gtest.h>

namespace kestrova_test {

void skip_left_out_cases(const std::vector<std::string>& cases, const std::string& why) {
  if (cases.empty()) return;
  std::string names;
  for (const std::string& name : cases) names += (names.empty() ? "" : "; ") + name;
  // GTEST_SKIP returns from this function only, so statements after the call in the test would
  // still run.
  GTEST_SKIP() << cases.size() << " of its cases left out (" << why << "): " << names;
}

}  // namespace kestrova_test
