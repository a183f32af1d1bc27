// Every element type and layout of the linear engine.
#include "layouts.h"

namespace kresize_test {
namespace {

TEST(LinearLayouts, Bytes) { check_layout_cases<uint8_t>(60, 1); }
TEST(LinearLayouts, Unsigned16) { check_layout_cases<uint16_t>(60, 2); }
TEST(LinearLayouts, Signed16) { check_layout_cases<int16_t>(60, 3); }
TEST(LinearLayouts, Float) { check_layout_cases<float>(60, 4); }

}  // namespace
}  // namespace kresize_test
