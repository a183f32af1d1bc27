// The owning holders: each handle and view is released exactly once, by the
// holder that owns it last.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "kernel/owned.h"
#include "test_support.h"

using namespace kplat;

namespace {

bool is_open(Handle h) { return h >= 3 && fcntl(h, F_GETFD) != -1; }

bool is_mapped(const void* address) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char resident = 0;
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) / page * page);
  return mincore(start, 1, &resident) == 0 || errno != ENOMEM;
}

// Every kind of holder goes through the same moves.
template <typename Holder>
void check_holder(const std::function<Holder()>& make, const char* kind) {
  SCOPED_TRACE(kind);
  Handle number = kNoHandle;
  {
    Holder first = make();
    number = first;
    ASSERT_TRUE(is_open(number));
    Holder second = std::move(first);
    EXPECT_EQ(first.get(), kNoHandle);  // moved from: owns nothing
    EXPECT_EQ(second.get(), number);
    EXPECT_TRUE(is_open(number));
  }
  EXPECT_FALSE(is_open(number)) << "closed when its last holder went";

  Holder kept = make();
  Holder replaced = make();
  const Handle old = replaced;
  const Handle moved = kept;
  replaced = std::move(kept);  // the old handle closes, the moved one stays
  EXPECT_FALSE(is_open(old));
  EXPECT_TRUE(is_open(moved));
  EXPECT_EQ(replaced.get(), moved);

  const Handle released = replaced.release();  // given up, still open
  EXPECT_EQ(replaced.get(), kNoHandle);
  EXPECT_TRUE(is_open(released));
  Holder again(released);
  again.reset();
  EXPECT_FALSE(is_open(released));
}

}  // namespace

TEST(OwnedHandles, EachKindIsClosedOnceByItsLastHolder) {
  check_holder<Event>([] { return make_event(false, false); }, "event");
  check_holder<SharedMemory>([] { return make_shared_memory(4096); }, "shared memory");
  check_holder<Job>([] { return make_job(); }, "job");
  kestrova_test::TempDir dir;
  check_holder<Descriptor>([&] { return Descriptor(file_create_nofollow(dir.file("plain"))); }, "file");
}

TEST(OwnedHandles, AViewIsUnmappedOnceByItsLastHolder) {
  const SharedMemory mapping = make_shared_memory(3 * 65536);
  void* address = nullptr;
  {
    MappedView first(mapping, 70000, 1000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.length(), 1000u);
    address = first.data();
    first.bytes()[999] = 0x5A;
    MappedView second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(second.data(), address);
    EXPECT_EQ(second.bytes()[999], 0x5A);
    MappedView third;
    third = std::move(second);
    EXPECT_TRUE(is_mapped(address));
  }
  EXPECT_FALSE(is_mapped(address));
  // The bytes stay in the mapping object.
  const MappedView again(mapping, 70000, 1000);
  EXPECT_EQ(again.bytes()[999], 0x5A);
  // A view that cannot be made is empty.
  EXPECT_FALSE(MappedView(kNoHandle, 0, 100));
  EXPECT_FALSE(MappedView(mapping, 0, 0));
}
