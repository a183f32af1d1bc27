/*
 * Checks the kplat layer against the running system: handles, shared memory, events, child
 * processes, jobs, text conversion, folders and file marks. The process tests start a small helper
 * program that lies beside this one, and learn what it saw from its exit code or from a text file
 * it writes into a temporary folder. Handles are descriptors held by owning types, so leaving a
 * scope or calling reset() closes them, and several tests check just what that close does to a
 * child or a lock. Waits that should succeed have scaled bounds, while waits that should time out
 * are short and fixed.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include "kernel/kernel.h"
#include "kernel/owned.h"
#include "test_support.h"

using namespace kplat;
using kestrova_test::TempDir;

namespace {

std::string child_path() { return kestrova_test::program_folder() + "/kplat_test_child"; }

// The program's path becomes argv[0] and `args` follow it. With `program_file` left at kNoHandle
// the child is started by its path. The result may be empty, so callers assert it before they use
// it.
Process spawn_child(std::vector<std::string> args, std::vector<Handle> keep = {}, bool suspended = false,
                    Handle program_file = kNoHandle) {
  SpawnRequest request;
  request.program = child_path();
  request.program_file = program_file;
  request.argv = {request.program};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.keep = std::move(keep);
  request.suspended = suspended;
  return spawn_process(request);
}

// A timeout or an unreadable code is recorded as a failure but does not stop the test. No exit
// code equals -999, so if it is left in place the caller's comparison fails too.
int wait_exit_code(Handle process) {
  EXPECT_EQ(wait_one(process, kestrova_test::scaled_ms(10000)), 0) << "child did not end in time";
  int code = -999;
  EXPECT_TRUE(process_exit_code(process, &code));
  return code;
}

}  // namespace

// The system hands out the lowest free descriptor, so with 0 closed the next object made would
// land there unless the library moves it up. Both objects are made while 0 is free, and it is
// restored before the checks.
TEST(Handles, NeverHandsOutStandardDescriptors) {
  int saved = dup(0);
  close(0);
  const Event event = make_event(false, false);
  const SharedMemory mapping = make_shared_memory(4096);
  dup2(saved, 0);
  close(saved);
  EXPECT_GE(event, 3);
  EXPECT_GE(mapping, 3);
}

TEST(SharedMemory, ViewsAtAnyOffsetShareBytes) {
  // 196708 bytes is no whole number of pages, so the size check also shows that the length is
  // reported as asked, not rounded up.
  const SharedMemory mapping = make_shared_memory(3 * 65536 + 100);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(shm_size(mapping), 3 * 65536 + 100);
  const MappedView whole(mapping, 0, 3 * 65536 + 100);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole.bytes()[70000], 0);  // zero filled
  // A mapping must begin on a page boundary, and 70000 is not one: with 4096-byte pages it lies
  // 368 bytes past 69632. The view has to hide that difference, so that its byte 5 is byte 70005
  // of the whole.
  const MappedView part(mapping, 70000, 1000);
  ASSERT_TRUE(part);
  part.bytes()[5] = 0x5A;
  EXPECT_EQ(whole.bytes()[70005], 0x5A);
  EXPECT_EQ(shm_size(0), -1);
}

TEST(Events, AutoResetIsConsumedManualResetStays) {
  const Event automatic = make_event(false, false);
  const Event manual = make_event(true, false);
  EXPECT_EQ(wait_one(automatic, 0), kWaitTimeout);
  event_set(automatic);
  event_set(automatic);  // two sets before a wait still wake one wait
  EXPECT_EQ(wait_one(automatic, 0), 0);
  EXPECT_EQ(wait_one(automatic, 0), kWaitTimeout);

  event_set(manual);
  EXPECT_EQ(wait_one(manual, 0), 0);
  // The first wait left the event set; only event_reset clears it.
  EXPECT_EQ(wait_one(manual, 0), 0);
  event_reset(manual);
  EXPECT_EQ(wait_one(manual, 0), kWaitTimeout);

  // A timed-out wait lasts its whole time, even a short one.
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_one(automatic, 20), kWaitTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));

  // Both events are unset here, so only the thread's set can end the wait, and the result is the
  // index of the event that woke it: 1 for `manual`. The thread is joined before the events it
  // uses are closed.
  Handle both[2] = {automatic, manual};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event_set(manual);
  });
  EXPECT_EQ(wait_any(both, 2, kestrova_test::scaled_ms(5000)), 1);
  setter.join();
}

// Started by its path or through the file judged for it: the judged file's
// descriptor does not outlive the start either.
TEST(Processes, ChildKeepsExactlyTheListedDescriptors) {
  TempDir dir;
  const SharedMemory kept_mapping = make_shared_memory(6228);
  const Event kept_event = make_event(false, false);
  const Event other_event = make_event(false, false);
  const SharedMemory other_mapping = make_shared_memory(100);
  ProgramDistrust distrust;
  const Descriptor judged(open_trusted_program(child_path(), &distrust));
  ASSERT_TRUE(judged) << distrust.problem;
  for (const Handle program_file : {kNoHandle, judged.get()}) {
    SCOPED_TRACE(program_file ? "through the judged file" : "by its path");
    // Without this, a child that wrote nothing in the second round would pass on the list left by
    // the first.
    std::remove(dir.file("fds.txt").c_str());
    // `other_event`, `other_mapping` and `judged` are open in this process but not listed, so any
    // that leaked into the child would show up in its file.
    const Process child = spawn_child({"fds", dir.file("fds.txt")}, {kept_mapping, kept_event}, false, program_file);
    ASSERT_TRUE(child);
    EXPECT_EQ(wait_exit_code(child), 0);
    std::istringstream lines(kestrova_test::read_file(dir.file("fds.txt")));
    std::set<int> seen;
    for (int fd; lines >> fd;) seen.insert(fd);
    // Comparing with the parent's own numbers also checks that a kept descriptor has the same
    // number in the child, which lets a number passed as an argument or in shared memory stay
    // valid.
    EXPECT_EQ(seen, (std::set<int>{kept_mapping, kept_event}));
  }
}

// A child's output must never reach the host's terminal, and a Ctrl-C at
// that terminal must reach only the host.
TEST(Processes, ChildGetsNoStandardStreamsAndAGroupOfItsOwn) {
  TempDir dir;
  const Process child = spawn_child({"std", dir.file("std.txt")});
  ASSERT_TRUE(child);
  EXPECT_EQ(wait_exit_code(child), 0);
  EXPECT_EQ(kestrova_test::read_file(dir.file("std.txt")), "/dev/null\n/dev/null\n/dev/null\ngroup\n");
}

TEST(Processes, SuspendedChildRunsOnlyAfterResume) {
  const Process child = spawn_child({"exit", "3"}, {}, true);
  ASSERT_TRUE(child);
  // This wait is meant to time out, so a slow machine cannot make it fail and it needs no scaling.
  EXPECT_EQ(wait_one(child, 200), kWaitTimeout);
  EXPECT_TRUE(process_resume(child));
  EXPECT_EQ(wait_exit_code(child), 3);
}

TEST(Processes, ClosingAHeldChildEndsIt) {
  Process child = spawn_child({"exit", "0"}, {}, true);
  ASSERT_TRUE(child);
  // The pid is read while the handle is open, since afterwards it is the only way left to look for
  // the child.
  int pid = process_id(child);
  child.reset();
  EXPECT_TRUE(kestrova_test::wait_until([&] { return kestrova_test::process_gone(pid); }, std::chrono::seconds(10)))
      << "held child neither ran nor was reaped";
}

// A program that cannot be started must be told by the spawn itself, not by a child that starts
// and then exits with an error code.
TEST(Processes, MissingProgramFailsAtSpawn) {
  SpawnRequest request;
  request.program = "/nonexistent/zarnu";
  request.argv = {request.program};
  EXPECT_EQ(process_spawn(request), kNoHandle);
}

TEST(Jobs, ClosingTheJobKillsAndReapsItsChild) {
  Process child = spawn_child({"sleep"});
  ASSERT_TRUE(child);
  Job job = make_job();
  ASSERT_TRUE(job_assign(job, child));
  int pid = process_id(child);
  child.reset();  // the job alone keeps it now
  job.reset();
  EXPECT_TRUE(kestrova_test::wait_until([&] { return kestrova_test::process_gone(pid); }, std::chrono::seconds(10)))
      << "child still exists after its job closed";
}

TEST(Jobs, WaitOnAChildsEventWakesWhenTheChildDies) {
  const Event event = make_event(false, false);
  const Process child = spawn_child({"sleep"}, {event});
  const Job job = make_job();
  job_assign(job, child);
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    process_terminate(child);
  });
  // The child holds a copy of the event and may die without setting it. Waiting on both keeps the
  // host from hanging: index 1 says that the child's end woke it.
  Handle waits[2] = {event, child};
  EXPECT_EQ(wait_any(waits, 2, kestrova_test::scaled_ms(10000)), 1);
  killer.join();
  int code = 0;
  EXPECT_TRUE(process_exit_code(child, &code));
  // A child ended by a signal reports 128 plus the signal's number, as shells do; SIGKILL is 9, so
  // the code is 137.
  EXPECT_EQ(code, 128 + 9);
}

TEST(Text, Utf16ToUtf8StopsAtTerminatorOrCapacity) {
  const char16_t full[] = u"K\u00e9st\u20ac\U0001F600";
  // The array holds 7 units and a terminator, fewer than the 64 allowed, so the terminator must
  // end the read. The last character is a surrogate pair: two units become one sequence of four
  // bytes.
  EXPECT_EQ(utf16_to_utf8(full, 64), "K\xc3\xa9st\xe2\x82\xac\xf0\x9f\x98\x80");
  const char16_t unterminated[3] = {u'a', u'b', u'c'};
  // There is no terminator here, so only the capacity keeps the read inside the array.
  EXPECT_EQ(utf16_to_utf8(unterminated, 3), "abc");
  const char16_t lone[] = {0xD800, u'x', 0};
  // A high surrogate without its partner becomes U+FFFD, the bytes ef bf bd, and the x after it is
  // not swallowed.
  EXPECT_EQ(utf16_to_utf8(lone, 8), "\xef\xbf\xbdx");
  EXPECT_EQ(utf8_to_utf16("K\xc3\xa9st\xe2\x82\xac\xf0\x9f\x98\x80"), std::u16string(full));
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(utf8_to_utf16("a\xff" "b"), u"a\uFFFDb");
  // A text that does not fit is not cut into another name: the field is
  // left empty.
  char16_t field[4];
  // Three units and the terminator fill the field exactly; four would need a fifth place.
  EXPECT_TRUE(copy_utf16(field, 4, u"abc"));
  EXPECT_EQ(std::u16string(field), u"abc");
  EXPECT_FALSE(copy_utf16(field, 4, u"abcd"));
  EXPECT_EQ(std::u16string(field), u"");
}

TEST(Folders, DocumentsFolderFollowsUserDirsAndIsCreated) {
  std::string home = getenv("HOME");
  EXPECT_EQ(documents_folder(), home + "/Documents");
  TempDir config;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  FILE* f = fopen(config.file("user-dirs.dirs").c_str(), "w");
  // The value is quoted, begins with $HOME and contains a space, so the reader must expand the
  // variable and keep the space.
  fputs("XDG_DOCUMENTS_DIR=\"$HOME/Docs Here\"\n", f);
  fclose(f);
  EXPECT_EQ(documents_folder(), home + "/Docs Here");
  EXPECT_EQ(access((home + "/Docs Here").c_str(), F_OK), 0);
  // The setting belongs to the whole process, and the folder it names is removed when this test
  // ends.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(cache_folder(), home + "/.cache/kestrova");
}

TEST(Files, KindsIdentitiesAndResolvedNames) {
  TempDir dir;
  { FILE* f = fopen(dir.file("plain").c_str(), "w"); fclose(f); }
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(dir.file("plain").c_str(), dir.file("link").c_str()), 0);
  struct Case {
    std::string path;
    FileKind followed, unfollowed;
  } kinds[] = {
      {dir.file("plain"), FileKind::kRegular, FileKind::kRegular},
      {dir.file("sub"), FileKind::kDirectory, FileKind::kDirectory},
      {dir.file("fifo"), FileKind::kFifo, FileKind::kFifo},
      {"/dev/zero", FileKind::kDevice, FileKind::kDevice},
      {dir.file("link"), FileKind::kRegular, FileKind::kLink},
      {dir.file("missing"), FileKind::kMissing, FileKind::kMissing},
  };
  for (const Case& c : kinds) {
    EXPECT_EQ(file_kind(c.path), c.followed) << c.path;
    EXPECT_EQ(file_kind(c.path, false), c.unfollowed) << c.path;
  }

  FileIdentity plain, linked, other;
  ASSERT_TRUE(file_identity(dir.file("plain"), &plain));
  // Another spelling that also passes through a link must give the same identity, because it is
  // the file that is compared and not its name.
  ASSERT_TRUE(file_identity(dir.file("sub/../link"), &linked));
  ASSERT_TRUE(file_identity(dir.file("sub"), &other));
  EXPECT_EQ(plain, linked);
  EXPECT_FALSE(plain == other);
  EXPECT_FALSE(file_identity(dir.file("missing"), &other));

  // The temporary folder may itself be reached through a link, so expected paths are built on its
  // resolved name.
  const std::string root = canonical_path(dir.path());
  EXPECT_EQ(canonical_path(dir.file("sub/../link")), root + "/plain");
  // Only the last part may be missing, as with an output not yet made; when its folder is missing
  // too, the result is empty.
  EXPECT_EQ(canonical_path(dir.file("sub/../missing.mp4")), root + "/missing.mp4");
  EXPECT_EQ(canonical_path(dir.file("nowhere/missing.mp4")), "");
  EXPECT_EQ(folder_of("/a/b.mp4"), "/a");
  EXPECT_EQ(folder_of("/b.mp4"), "/");
  EXPECT_EQ(folder_of("b.mp4"), ".");
  EXPECT_TRUE(folder_writable(dir.path()));
  EXPECT_FALSE(folder_writable(dir.file("nowhere")));
}

TEST(Files, ReplaceRegularLeavesEverythingElseAlone) {
  TempDir dir;
  { FILE* f = fopen(dir.file("old").c_str(), "w"); fputs("old", f); fclose(f); }
  ASSERT_EQ(link(dir.file("old").c_str(), dir.file("second").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.file("second").c_str(), dir.file("link").c_str()), 0);
  // "old" exists and "new" does not, so the loop covers both replacing a file and creating one.
  for (const char* name : {"old", "new"}) {
    {
      const Descriptor h(file_replace_regular(dir.file(name)));
      ASSERT_TRUE(h) << name;
      EXPECT_TRUE(file_write(h, "abc", 3));
    }
    EXPECT_EQ(kestrova_test::read_file(dir.file(name)), "abc");
  }
  EXPECT_EQ(kestrova_test::read_file(dir.file("second")), "old");  // the other link keeps its bytes
  EXPECT_EQ(file_replace_regular(dir.file("sub")), kNoHandle);
  // errno tells the two refusals apart: EISDIR for a folder, ELOOP for a link.
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(file_replace_regular(dir.file("link")), kNoHandle);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(file_kind(dir.file("sub")), FileKind::kDirectory);
  EXPECT_EQ(file_kind(dir.file("link"), false), FileKind::kLink);
}

TEST(Files, CreateNoFollowRefusesALink) {
  TempDir dir;
  // The link's target does not exist, so a create that followed the link would succeed by making
  // it.
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  EXPECT_EQ(file_create_nofollow(dir.file("link")), kNoHandle);
  {
    const Descriptor h(file_create_nofollow(dir.file("plain")));
    ASSERT_TRUE(h);
    EXPECT_TRUE(file_write(h, "abc", 3));
  }
  EXPECT_EQ(kestrova_test::read_file(dir.file("plain")), "abc");
}

// Who holds a file: a job reading it (a shared lock), a writer filling it
// (an exclusive one) or nobody; a link at the name is not followed, and the
// reader's lock still comes while a checker looks.
TEST(Files, InUseTellsReadersAndWritersFromFreeFiles) {
  TempDir dir;
  ASSERT_TRUE(kestrova_test::write_file(dir.file("read"), "r"));
  ASSERT_TRUE(kestrova_test::write_file(dir.file("free"), "f"));
  const Descriptor reader(file_lock_shared(dir.file("read")));
  ASSERT_TRUE(reader);
  const Descriptor second_reader(file_lock_shared(dir.file("read")));
  EXPECT_TRUE(second_reader) << "readers share the file";
  const Descriptor writer(file_create_output(dir.file("written")));
  ASSERT_TRUE(writer);
  ASSERT_EQ(symlink(dir.file("read").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
  struct Case {
    const char* name;
    bool in_use, locked;
  } cases[] = {{"read", true, false},   {"written", true, true}, {"free", false, false},
               {"link", false, false},  {"sub", false, false},   {"missing", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(file_in_use(dir.file(c.name)), c.in_use) << c.name;
    EXPECT_EQ(file_locked(dir.file(c.name)), c.locked) << c.name;
  }
  EXPECT_EQ(file_lock_shared(dir.file("written")), kNoHandle) << "a writer keeps readers out";
  EXPECT_EQ(file_lock_shared(dir.file("missing")), kNoHandle);

  std::atomic<bool> stop{false};
  std::thread checker([&] {
    while (!stop) file_in_use(dir.file("free"));
  });
  // Each lock is a temporary, released at once, so 200 tries meet the checker at many different
  // moments. A check that briefly shut readers out would make some of them fail.
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(Descriptor(file_lock_shared(dir.file("free")))) << i;
  stop = true;
  checker.join();
}

// A child forked while this process holds its marks on files (a job's read
// mark, a probe's claim of a name) holds none of them: once the parent lets
// go, the file is free although the child lives on. The child keeps its
// other descriptors.
TEST(Files, AForkedChildHoldsNoneOfTheParentsMarks) {
  TempDir dir;
  ASSERT_TRUE(kestrova_test::write_file(dir.file("input"), "i"));
  struct Case {
    const char* name;
    // Takes the mark and returns the handle that holds it.
    Handle (*mark)(const std::string&);
    // Whether the parent's mark is seen (by a check or a second claimant).
    bool (*marked)(const std::string&);
  };
  const Case cases[] = {
      {"a job's read mark", file_lock_shared, [](const std::string& path) { return file_in_use(path); }},
      {"a claim", file_lock_exclusive,
       [](const std::string& path) { return !Descriptor(file_lock_exclusive(path)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("input");
    Descriptor mark(c.mark(path));
    ASSERT_TRUE(mark);
    const Descriptor other(file_create_nofollow(dir.file("other")));
    ASSERT_TRUE(other);
    int hold[2], report[2];
    // `hold` keeps the child alive until the parent closes its write end; `report` brings back the
    // child's one-byte answer. Close-on-exec has no effect on a plain fork, so the child gets both
    // pipes.
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    // A forked child shares the parent's open files, and such a lock lasts until every copy is
    // closed. As nothing is executed here, close-on-exec cannot drop the child's copy.
    const pid_t child = fork();
    if (child == 0) {
      // Idle until the parent closes its end (or the alarm ends it).
      close(hold[1]);
      alarm(static_cast<unsigned>(kestrova_test::scaled(std::chrono::seconds(60)).count() / 1000));
      // The answer is y only when the mark is closed in the child and the unrelated file is still
      // open.
      const char kept = fcntl(mark.get(), F_GETFD) == -1 && fcntl(other.get(), F_GETFD) != -1 ? 'y' : 'n';
      if (write(report[1], &kept, 1) != 1) _exit(1);
      char byte;
      while (read(hold[0], &byte, 1) > 0) {
      }
      // _exit skips the destructors and exit handlers copied from the parent, which would
      // otherwise act on its temporary folder and test state.
      _exit(0);
    }
    close(hold[0]);
    // With the parent's copy closed, the read below ends if the child dies without answering,
    // instead of blocking.
    close(report[1]);
    ASSERT_GT(child, 0);
    char kept = 0;
    EXPECT_EQ(read(report[0], &kept, 1), 1);
    EXPECT_EQ(kept, 'y') << "the child closes its copy of the mark and nothing else";
    EXPECT_TRUE(c.marked(path)) << "the parent still holds its mark";
    // The child is still blocked on `hold`, whose write end closes only after the next check, so
    // the file can be free only if the child kept no copy.
    mark.reset();
    EXPECT_FALSE(c.marked(path)) << "the idle child held the parent's mark";
    close(hold[1]);
    close(report[0]);
    int status = 0;
    // Polling with WNOHANG bounds the wait. If it runs out, the child is killed and reaped, so
    // that it does not outlive the test.
    if (!kestrova_test::wait_until([&] { return waitpid(child, &status, WNOHANG) == child; },
                                   std::chrono::seconds(10))) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the child did not end";
    }
  }
}
