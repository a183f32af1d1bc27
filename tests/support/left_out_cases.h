// Cases of a table that this machine cannot run (they need root, or a user
// other than root).
#pragma once

#include <string>
#include <vector>

namespace kestrova_test {

// Ends the calling test as skipped, naming the `cases` left out and `why`,
// unless it failed or none was left out: the run then lists the test among
// those that did not run whole instead of passing it. Call it last.
void skip_left_out_cases(const std::vector<std::string>& cases, const std::string& why);

}  // namespace kestrova_test
