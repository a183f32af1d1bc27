// The search order of the programs (beside the host, the library's program
// folder, the folder named by KESTROVA_PROGRAM_DIR), and a probe that finds
// no zarnu: E_FAIL, with the folders tried in the log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <kestrova/kestrova.h>

#include "encoder_start.h"
#include "kernel/kernel.h"
#include "kernel/owned.h"
#include "left_out_cases.h"
#include "library_support.h"
#include "log.h"
#include "media_fixtures.h"
#include "program_lookup.h"
#include "test_support.h"

using kestrova::find_program_in;
using kestrova::program_folders;

namespace {

enum Content { Nothing, Program, NotExecutable, Folder };

void put(const std::string& folder, Content content) {
  mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/zarnu";
  if (content == Folder) mkdir(path.c_str(), 0755);
  if (content == Program || content == NotExecutable) {
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    chmod(path.c_str(), content == Program ? 0755 : 0644);
  }
}

// `text` with each "B/" made `base` + "/".
std::string at_base(std::string text, const std::string& base) {
  for (size_t at = 0; (at = text.find("B/", at)) != std::string::npos; at += base.size() + 1)
    text.replace(at, 2, base + "/");
  return text;
}

// Restores the process's search folders and variable after each test.
class ProgramLookup : public testing::Test {
 protected:
  void TearDown() override {
    kestrova::set_program_folders_for_testing("", "");
    unsetenv(kestrova::PROGRAM_DIR_VARIABLE);
  }
};

}  // namespace

TEST_F(ProgramLookup, FirstFolderWithAnExecutableProgramWins) {
  struct Case {
    const char* name;
    Content beside_host, library_folder, variable_folder;
    const char* found;  // "exe", "lib", "env" or "" for none
  } cases[] = {
      {"everywhere", Program, Program, Program, "exe"},
      {"only in the library's folder", Nothing, Program, Nothing, "lib"},
      {"library's folder before the variable", Nothing, Program, Program, "lib"},
      {"only where the variable says", Nothing, Nothing, Program, "env"},
      {"a file that cannot run is passed over", NotExecutable, Nothing, Program, "env"},
      {"a folder of that name is passed over", Folder, Program, Nothing, "lib"},
      {"nowhere", Nothing, NotExecutable, Folder, ""},
  };
  for (const Case& c : cases) {
    kestrova_test::TempDir dir;
    put(dir.file("exe"), c.beside_host);
    put(dir.file("lib"), c.library_folder);
    put(dir.file("env"), c.variable_folder);
    const std::string env = dir.file("env");
    const std::string found =
        find_program_in("zarnu", program_folders(dir.file("exe"), dir.file("lib"), env.c_str())).path;
    EXPECT_EQ(found, *c.found ? dir.file(c.found) + "/zarnu" : "") << c.name;
  }
}

TEST_F(ProgramLookup, FoldersAreNormalisedAndNotRepeated) {
  EXPECT_EQ(program_folders("/opt/app/bin", "/usr/lib/../libexec/kestrova", nullptr),
            (std::vector<std::string>{"/opt/app/bin", "/usr/libexec/kestrova"}));
  EXPECT_EQ(program_folders("/opt/x", "/opt/x/", "/opt/x"), (std::vector<std::string>{"/opt/x"}));
  EXPECT_EQ(program_folders("", "", ""), (std::vector<std::string>{}));
  EXPECT_EQ(program_folders("/a", "", "/b/"), (std::vector<std::string>{"/a", "/b"}));
  // A ".." in the variable's value is for the walk to take (below).
  EXPECT_EQ(program_folders("/a", "", "/b/link/../c/"), (std::vector<std::string>{"/a", "/b/link/../c"}));
}

// KESTROVA_PROGRAM_DIR=<a link>/../bin names the bin beside the folder the
// link leads to, as the kernel takes it, not the one beside the link.
TEST_F(ProgramLookup, AVariableWithDotDotAfterALinkLeadsWhereTheKernelGoes) {
  kestrova_test::TempDir dir;
  const std::string base = kplat::canonical_path(dir.path());
  put(base + "/real", Nothing);
  put(base + "/real/sub", Nothing);
  put(base + "/real/bin", Program);
  ASSERT_EQ(symlink((base + "/real/sub").c_str(), (base + "/link").c_str()), 0);
  const std::string variable = base + "/link/../bin";
  EXPECT_EQ(find_program_in("zarnu", program_folders("", "", variable.c_str())).path, variable + "/zarnu");
}

// Each folder on the way is held open while the walk goes down, so a path
// of very many folders (which links can make of a short text) is refused
// with a line before it takes all the host's descriptors.
TEST_F(ProgramLookup, AVeryDeepPathIsRefusedWithALine) {
  for (const int depth : {200, 300}) {
    SCOPED_TRACE(depth);
    kestrova_test::TempDir dir;
    std::string folder = kplat::canonical_path(dir.path());
    const int above = static_cast<int>(std::count(folder.begin(), folder.end(), '/'));
    for (int level = above; level < depth; ++level) {
      folder += "/d";
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    put(folder, Program);
    kplat::ProgramDistrust distrust;
    const kplat::Descriptor file(kplat::open_trusted_program(folder + "/zarnu", &distrust));
    if (depth < 256) {
      EXPECT_TRUE(file) << distrust.problem;
    } else {
      EXPECT_FALSE(file);
      EXPECT_EQ(distrust.problem, folder + "/zarnu leads through more than 256 folders");
    }
  }
}

TEST_F(ProgramLookup, LibraryFolderIsFoundFromTheLoadedCode) {
  // The core is linked into this test program, so "the library" is the
  // program itself and its program folder lies beside the bin folder.
  const std::vector<std::string> folders = program_folders();
  ASSERT_GE(folders.size(), 2u);
  EXPECT_EQ(folders[0], kestrova_test::program_folder());
  const std::string parent = folders[0].substr(0, folders[0].rfind('/'));
  EXPECT_EQ(folders[1], parent + "/libexec/kestrova");
}

// A folder of `length` bytes under `base` (names of at most 200 bytes); it
// need not exist.
std::string folder_of_length(const std::string& base, size_t length) {
  std::string folder = base;
  while (folder.size() < length) folder += "/" + std::string(std::min<size_t>(200, length - folder.size() - 1), 'd');
  return folder;
}

// A program file without its x bit is named as such, not taken for none; a
// KESTROVA_PROGRAM_DIR where the program's path would pass the system's
// limit (PATH_MAX, 4096 with its end) is said to be too long.
TEST_F(ProgramLookup, ProbeWithoutZarnuFailsAndLogsTheFoldersTried) {
  const struct {
    const char* name;
    Content in_library_folder;
    size_t variable_length;         // the length of zarnu's path in KESTROVA_PROGRAM_DIR; 0: unset
    std::vector<std::string> says;  // lines of the log, B/ for the test's folder, V for the variable's as shown
    const char* velto_says;
  } cases[] = {
      {"none anywhere", Nothing, 0,
       {"zarnu not found; looked in: B/exe, B/lib (set KESTROVA_PROGRAM_DIR to its folder)\n"}, "velto not found"},
      {"one that is not executable", NotExecutable, 0,
       {"Found B/lib/zarnu but it is not executable\n",
        "zarnu not started: refused where it was found (above); looked in: B/exe, B/lib\n"},
       "velto not found"},
      {"a variable as long as a path may be", Nothing, PATH_MAX - 1,
       {"zarnu not found; looked in: B/exe, B/lib, V (set KESTROVA_PROGRAM_DIR to its folder)\n"}, "velto not found"},
      {"a variable too long by one", Nothing, PATH_MAX,
       {"Cannot look for zarnu in V: the path is too long (4096 bytes, at most 4095)\n",
        "zarnu not started: a folder's path is too long (above); looked in: B/exe, B/lib, V\n"},
       "velto not started: a folder's path is too long (above)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kestrova_test::TempDir dir;
    put(dir.file("exe"), Nothing);
    put(dir.file("lib"), c.in_library_folder);
    kestrova::set_program_folders_for_testing(dir.file("exe"), dir.file("lib"));
    const std::string variable =
        c.variable_length > 0 ? folder_of_length(dir.path(), c.variable_length - strlen("/zarnu")) : "";
    if (!variable.empty()) setenv(kestrova::PROGRAM_DIR_VARIABLE, variable.c_str(), 1);
    const std::u16string path = u"/nonexistent.mkv";
    MediaInfo* info = nullptr;
    const size_t start = kestrova_test::log_size();
    EXPECT_EQ(Kestrova_GetMediaInfo(path.c_str(), nullptr, &info, 0), KESTROVA_E_FAIL);
    EXPECT_EQ(Kestrova_GetMediaInfo2(path.c_str(), nullptr, &info, 0), KESTROVA_E_FAIL);
    const std::string log = kestrova_test::log_since(start);
    const std::string shown = variable.size() > 200 ? variable.substr(0, 200) + "..." : variable;
    for (const std::string& says : c.says) {
      std::string line = at_base(says, dir.path());
      if (const size_t at = line.find(" V"); at != std::string::npos) line.replace(at + 1, 1, shown);
      EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }

    // velto is looked up the same way.
    EXPECT_EQ(kestrova::encoder_program().path, "");
    EXPECT_NE(kestrova_test::log_since(start).find(std::string(c.velto_says) + "; looked in: "), std::string::npos);
    unsetenv(kestrova::PROGRAM_DIR_VARIABLE);
  }
}

// A zarnu that is found but cannot run (the loader misses a shared library
// and exits with 127) or crashes: the probe fails, and the log says how the
// decoder ended rather than nothing.
TEST_F(ProgramLookup, AProbeWhoseDecoderCannotRunLogsHowItEnded) {
  const struct {
    const char* name;
    const char* script;
    const char* ended;
  } cases[] = {
      {"cannot run", "#!/bin/sh\nexit 127\n", "exited with code 127: it could not be run"},
      {"crashes", "#!/bin/sh\nulimit -c 0\nkill -SEGV $$\n", "was killed by signal 11 (SIGSEGV)"},
  };
  const std::string input = kestrova_test::media::media_path("v10.mkv");
  const std::u16string path = kplat::utf8_to_utf16(input);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kestrova_test::TempDir dir;
    put(dir.file("exe"), Nothing);
    std::ofstream(dir.file("exe/zarnu")) << c.script;
    chmod(dir.file("exe/zarnu").c_str(), 0755);
    kestrova::set_program_folders_for_testing(dir.file("exe"), dir.file("lib"));
    const size_t start = kestrova_test::log_size();
    MediaInfo* info = nullptr;
    EXPECT_EQ(Kestrova_GetMediaInfo(path.c_str(), nullptr, &info, 0), KESTROVA_FAILED);
    EXPECT_EQ(Kestrova_GetMediaInfo2(path.c_str(), nullptr, &info, 0), KESTROVA_FAILED);
    const std::string log = kestrova_test::log_since(start);
    EXPECT_EQ(kestrova_test::count_of(log, " *** Decoder of the probe of " + input + " " + c.ended), 2) << log;
  }
}

TEST_F(ProgramLookup, VariableNamesTheFolderWhenNothingElseHasIt) {
  kestrova_test::TempDir dir;
  put(dir.file("exe"), Nothing);
  put(dir.file("lib"), Nothing);
  kestrova::set_program_folders_for_testing(dir.file("exe"), dir.file("lib"));
  setenv(kestrova::PROGRAM_DIR_VARIABLE, kestrova_test::program_folder().c_str(), 1);
  const std::u16string path = kplat::utf8_to_utf16(kestrova_test::media::media_path("v10.mkv"));
  MediaInfo* info = nullptr;
  ASSERT_EQ(Kestrova_GetMediaInfo(path.c_str(), nullptr, &info, 0), KESTROVA_OK);
  EXPECT_EQ(info->width, 192);
  EXPECT_EQ(kestrova::encoder_program().path, kestrova_test::program_folder() + "/velto");
}

TEST_F(ProgramLookup, ConversionWithoutVeltoFailsItsSetUpAndLogsTheFoldersTried) {
  const SourceItem item = kestrova_test::make_item(kestrova_test::media::media_path("v10.mkv"), 0, 500000);
  kestrova_test::TempDir dir;
  put(dir.file("exe"), Nothing);  // zarnu alone beside the "host"
  ASSERT_EQ(symlink((kestrova_test::program_folder() + "/zarnu").c_str(), dir.file("exe/zarnu").c_str()), 0);
  kestrova::set_program_folders_for_testing(dir.file("exe"), dir.file("lib"));
  CodecParameter params = kestrova_test::make_params(dir.file("out.nut"), 64, 48);
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0), KESTROVA_FAILED);
  Kestrova_DestoryObj(converter);
  const std::string log = kestrova_test::log_text();
  EXPECT_NE(log.find("velto not found; looked in: " + dir.file("exe") + ", " + dir.file("lib")), std::string::npos)
      << log;
}

namespace {

constexpr uid_t kNobody = 65534;

// Whether the primary group `gid` of user `uid` is that user's own: no other
// member and no other local user with it as primary group (user private
// groups); what the machine offers decides the expectation of some cases.
bool primary_group_is_private(uid_t uid, gid_t gid) {
  const passwd* me = getpwuid(uid);
  if (!me || me->pw_gid != gid) return false;
  const std::string name = me->pw_name;
  const group* own = getgrgid(gid);
  if (!own) return false;
  for (char** member = own->gr_mem; *member; ++member)
    if (std::string(*member) != name) return false;
  std::ifstream users("/etc/passwd");
  for (std::string line; std::getline(users, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
    if (fields.size() > 3 && fields[3] == std::to_string(gid) && fields[2] != std::to_string(uid)) return false;
  }
  return true;
}

// A host is rarely root: `work` runs as a user other than root, here when
// the test is not root, else in a forked child that has become nobody and
// owns `folder` (it makes its files there). `as_root`, when given, runs in
// that child before it becomes nobody (and needs root); what it answers
// other than "" ends the child with that answer. The answer comes back
// through a pipe; a child that does not end in time fails the test.
std::string as_user_not_root(const std::string& folder, const std::function<std::string()>& work,
                             const std::function<std::string()>& as_root = nullptr) {
  if (geteuid() != 0) return as_root ? "not root" : work();
  kestrova::log_open();  // the child logs through the open log, which it may not open itself
  if (chown(folder.c_str(), kNobody, kNobody) != 0) return "cannot give " + folder + " to nobody";
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) return "no pipe";
  const auto limit = kestrova_test::scaled(std::chrono::seconds(30));
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(static_cast<unsigned>(limit.count() / 1000));
    const std::string failed = as_root ? as_root() : "";
    const bool became = failed.empty() && setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
                        setresuid(kNobody, kNobody, kNobody) == 0;
    const std::string text = !failed.empty() ? failed : became ? work() : "cannot become nobody";
    const bool told = write(answer[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    _exit(told ? 0 : 1);
  }
  close(answer[1]);
  int status = 0;
  const bool ended =
      pid > 0 && kestrova_test::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (pid > 0 && !ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::string text;
  char buffer[4096];
  for (ssize_t n; ended && (n = read(answer[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(answer[0]);
  if (!ended) return "the child as nobody did not end in time";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "the child as nobody failed: " + text;
}

// The user and primary group that as_user_not_root runs as.
uid_t runner_uid() { return geteuid() == 0 ? kNobody : geteuid(); }
gid_t runner_gid() { return geteuid() == 0 ? kNobody : getegid(); }

// The owner (user and group) of the files a case makes: the test's own,
// another user's (nobody), or the test's user with another group.
enum Owner { Own, OtherUser, OtherGroup };

bool give(const std::string& path, Owner owner) {
  if (owner == OtherUser) return lchown(path.c_str(), kNobody, kNobody) == 0;
  if (owner == OtherGroup) return lchown(path.c_str(), static_cast<uid_t>(-1), kNobody) == 0;  // not root's group
  return true;
}

// What up/bin is: a folder, or a link (absolute or relative) to real/.
enum Bin { BinFolder, BinLink, BinRelativeLink };

// Another user and another group than the runner's, and than root's.
uid_t another_user() { return runner_uid() == kNobody ? 1 : kNobody; }
gid_t another_group() { return runner_gid() == kNobody ? 1 : kNobody; }

std::string user_name(uid_t uid) {
  const passwd* user = getpwuid(uid);
  return user ? std::string(user->pw_name) : std::to_string(uid);
}
std::string group_name(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry ? std::string(entry->gr_name) : std::to_string(gid);
}

// `text` with each "<user>" made the name of another_user().
std::string with_user(std::string text) {
  const std::string mark = "<user>", name = user_name(another_user());
  for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += name.size()) text.replace(at, mark.size(), name);
  return text;
}

// Rights as setfacl writes them: "r-x".
std::string rights_text(int rights) {
  return std::string(rights & 4 ? "r" : "-") + (rights & 2 ? "w" : "-") + (rights & 1 ? "x" : "-");
}

// An access ACL with one named entry, set on a path of a tree. The host is
// the user that looks the program up.
enum AclOn { NoAcl, AclOnUp, AclOnBin, AclOnProgram, AclOnReal };
enum AclFor { AnotherUser, AnotherGroup, TheOwner, TheOwnersGroup, Root, RootsGroup, TheHost };
struct Acl {
  AclOn on = NoAcl;
  AclFor named = AnotherUser;
  int rights = 7, mask = 7;  // of the named entry; the mask, which the mode's group bits then show

  bool group() const { return named == AnotherGroup || named == TheOwnersGroup || named == RootsGroup; }
  uint32_t id() const {
    const uint32_t ids[] = {another_user(), another_group(), runner_uid(), runner_gid(), 0, 0, runner_uid()};
    return ids[named];
  }
  // Whether the entry lets someone other than root or the host write.
  bool lets_another_write(bool own_group_private) const {
    const bool trusted = named == TheOwner || named == Root || named == RootsGroup || named == TheHost ||
                         (named == TheOwnersGroup && own_group_private);
    return on != NoAcl && (rights & mask & 2) && !trusted;
  }
  // How setfacl names the entry.
  std::string entry() const { return (group() ? "g:" + group_name(id()) : "u:" + user_name(id())) + ":"; }
};

// What the file system answers when it takes no ACLs.
constexpr const char* kNoAcls = "no ACLs";

// Sets the access ACL in the kernel's own form (a version, then entries of
// tag, rights and id, little-endian): the mode's owner, group and others,
// the named entry and the mask.
bool set_acl(const std::string& path, const Acl& acl) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  std::string bytes;
  auto add = [&](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xff);
  };
  auto entry = [&](uint16_t tag, int rights, uint32_t id) {
    add(tag, 2);
    add(static_cast<uint32_t>(rights), 2);
    add(id, 4);
  };
  const uint32_t none = static_cast<uint32_t>(-1);
  add(2, 4);
  entry(0x01, st.st_mode >> 6 & 7, none);
  if (!acl.group()) entry(0x02, acl.rights, acl.id());
  entry(0x04, st.st_mode >> 3 & 7, none);
  if (acl.group()) entry(0x08, acl.rights, acl.id());
  entry(0x10, acl.mask, none);
  entry(0x20, st.st_mode & 7, none);
  return setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

// Starts a program, waits a bounded time for its end: its exit code, or
// what went wrong.
std::string run_to_its_end(const kplat::SpawnRequest& request) {
  const kplat::Process process = kplat::spawn_process(request);
  int code = -1;
  if (!process) return "not started";
  if (kplat::wait_one(process, kestrova_test::scaled_ms(20000)) != 0) {
    kplat::process_terminate(process);
    return "did not end in time";
  }
  return kplat::process_exit_code(process, &code) ? std::to_string(code) : "no exit code";
}

// Runs the fix that a refusal of `program` gives, as the shell would take it
// from the log: "" when done, else what went wrong.
std::string apply_the_fix(const std::string& program) {
  kplat::ProgramDistrust distrust;
  const kplat::Descriptor file(kplat::open_trusted_program(program, &distrust));
  if (file) return "not refused";
  if (distrust.fix.empty()) return "no fix for: " + distrust.problem;
  kplat::SpawnRequest request;
  request.program = "/bin/sh";
  request.argv = {"sh", "-c", distrust.fix};
  const std::string code = run_to_its_end(request);
  return code == "0" ? "" : distrust.fix + ": " + code;
}

// The files of a case under a folder `base`: up/bin/zarnu, real/zarnu and
// lib/zarnu, programs.
struct Tree {
  mode_t up, bin, program;  // modes; the program mode 0 makes bin/zarnu a link to real/zarnu
  mode_t real;              // mode of real/, the link's target folder
  Owner up_owner = Own, bin_owner = Own, program_owner = Own;
  Bin bin_is = BinFolder;   // a link: the modes of bin and the program are not used
  mode_t real_program = 0755;
  Acl acl = {};
  bool roots = false;  // root's tree, which a host other than root looks into

  bool own_files() const { return up_owner == Own && bin_owner == Own && program_owner == Own && !roots; }
};

// Makes the tree under `base`: "" or what could not be made.
std::string make_tree(const std::string& base, const Tree& t) {
  const std::string up = base + "/up", bin = up + "/bin", real = base + "/real";
  if (mkdir(up.c_str(), 0700) != 0) return "cannot make up/";
  put(real, Program);
  put(base + "/lib", Program);
  if (chmod((real + "/zarnu").c_str(), t.real_program) != 0) return "cannot set up real/zarnu";
  if (t.bin_is != BinFolder) {
    if (symlink(t.bin_is == BinLink ? real.c_str() : "../real", bin.c_str()) != 0) return "cannot link up/bin";
  } else {
    put(bin, Nothing);
    if (t.program == 0) {
      if (symlink((real + "/zarnu").c_str(), (bin + "/zarnu").c_str()) != 0) return "cannot link the program";
    } else {
      put(bin, Program);
      if (chmod((bin + "/zarnu").c_str(), t.program) != 0 || !give(bin + "/zarnu", t.program_owner))
        return "cannot set up the program";
    }
    if (!give(bin, t.bin_owner) || chmod(bin.c_str(), t.bin) != 0) return "cannot set up up/bin";
  }
  if (!give(up, t.up_owner) || chmod(real.c_str(), t.real) != 0 || chmod(up.c_str(), t.up) != 0)
    return "cannot set up the folders";
  if (t.acl.on != NoAcl) {
    const std::string paths[] = {"", up, bin, bin + "/zarnu", real};
    if (!set_acl(paths[t.acl.on], t.acl))
      return errno == EOPNOTSUPP ? kNoAcls : "cannot set the ACL (" + std::string(strerror(errno)) + ")";
  }
  return "";
}

// Looks zarnu up in up/bin, then lib/: "<found>\n<refused>", and when `mend`
// and refused, "\n<found after the fix given was run>".
std::string look_in(const std::string& base, bool mend) {
  const std::string bin = base + "/up/bin";
  int refused = -1;
  const std::vector<std::string> folders = {bin, base + "/lib"};
  const std::string found = find_program_in("zarnu", folders, &refused).path;
  std::string answer = found + "\n" + std::to_string(refused);
  if (mend && refused == 1) {
    const std::string failed = apply_the_fix(bin + "/zarnu");
    answer += "\n" + (failed.empty() ? find_program_in("zarnu", folders).path : failed);
  }
  chmod((base + "/up").c_str(), 0755);  // so that the folder can be removed
  return answer;
}

std::string look_up_in(const std::string& base, const Tree& t, bool mend) {
  const std::string made = make_tree(base, t);
  return made.empty() ? look_in(base, mend) : made;
}

// Runs a case of the test's own files as a user other than root, one of
// root's tree as root makes it and another user looks, others as the
// test's user (root, who alone can make them).
std::string look_up_as_a_host(const kestrova_test::TempDir& dir, const Tree& t, bool mend = false) {
  const std::string base = kplat::canonical_path(dir.path());
  if (t.roots) {
    const std::string made = make_tree(base, t);
    return made.empty() ? as_user_not_root(dir.path(), [&] { return look_in(base, mend); }) : made;
  }
  return t.own_files() ? as_user_not_root(dir.path(), [&] { return look_up_in(base, t, mend); })
                       : look_up_in(base, t, mend);
}

// How a refusal says to mend a path: the mode change it gives (which must
// be enough), moving the entry out of a folder shared by everyone, or not
// at all (the path belongs to another user).
enum Mend { ByChmod, ByMoving, NotByTheUser };

}  // namespace

// up/bin/zarnu, a program or a link to real/zarnu, and lib/zarnu: which is
// started, and the log line that says why up/bin/zarnu was refused and how
// to mend it; the fix it gives is run and must let the program start.
TEST_F(ProgramLookup, OnlyProgramsThatNobodyElseMayChangeAreStarted) {
  const bool own_group_private = primary_group_is_private(runner_uid(), runner_gid());
  struct Case {
    const char* name;
    Tree tree;
    const char* refused;  // what the log names ("up", "bin", "bin/zarnu", "real") or nullptr: started
    Mend mend;
  } cases[] = {
      {"owner's alone", {0755, 0755, 0755, 0755}, nullptr, ByChmod},
      {"a program anyone may write", {0755, 0755, 0777, 0755}, "bin/zarnu", ByChmod},
      {"a program its group may write", {0755, 0755, 0775, 0755}, own_group_private ? nullptr : "bin/zarnu", ByChmod},
      {"a folder anyone may write", {0755, 0757, 0755, 0755}, "bin", ByChmod},
      {"the program's own folder, sticky", {0755, 01777, 0755, 0755}, "bin", ByMoving},
      {"the program's own folder, sticky, its group may write", {0755, 01775, 0755, 0755},
       own_group_private ? nullptr : "bin", ByMoving},
      {"a folder its owner's private group may write", {0755, 0775, 0755, 0755}, own_group_private ? nullptr : "bin",
       ByChmod},
      {"a folder above anyone may write", {0777, 0755, 0755, 0755}, "up", ByChmod},
      {"a folder above anyone may write, sticky", {01777, 0755, 0755, 0755}, nullptr, ByChmod},
      {"a link into a folder of the owner's alone", {0755, 0755, 0, 0755}, nullptr, ByChmod},
      {"a link into a folder anyone may write", {0755, 0755, 0, 0777}, "real", ByChmod},
      {"a link in a folder anyone may write", {0755, 0777, 0, 0755}, "bin", ByChmod},
      {"a folder link in a folder of the owner's alone", {0755, 0, 0, 0755, Own, Own, Own, BinLink}, nullptr, ByChmod},
      {"a folder link in a folder anyone may write", {0777, 0, 0, 0755, Own, Own, Own, BinLink}, "up", ByChmod},
      {"a folder link in a sticky folder anyone may write", {01777, 0, 0, 0755, Own, Own, Own, BinLink}, "up",
       ByMoving},
      {"a relative folder link in a folder anyone may write", {0777, 0, 0, 0755, Own, Own, Own, BinRelativeLink},
       "up", ByChmod},
      {"a relative folder link into a folder anyone may write", {0755, 0, 0, 0777, Own, Own, Own, BinRelativeLink},
       "real", ByChmod},
      // Rights given by an ACL.
      {"an ACL lets another user write the program's folder",
       {.up = 0755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnBin}}, "bin", ByChmod},
      {"an ACL lets another user write the program",
       {.up = 0755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnProgram}}, "bin/zarnu", ByChmod},
      {"an ACL lets another user write a folder above",
       {.up = 0755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnUp}}, "up", ByChmod},
      {"an ACL lets another user write the folder a link leads into",
       {.up = 0755, .bin = 0755, .program = 0, .real = 0755, .acl = {AclOnReal}}, "real", ByChmod},
      {"an ACL lets another group write the program's folder",
       {.up = 0755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnBin, AnotherGroup}}, "bin", ByChmod},
      {"an ACL lets the owner's private group write the program's folder",
       {.up = 0755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnBin, TheOwnersGroup}},
       own_group_private ? nullptr : "bin", ByChmod},
      {"an ACL lets another user and the mode everyone write the program's folder",
       {.up = 0755, .bin = 0757, .program = 0755, .real = 0755, .acl = {AclOnBin}}, "bin", ByChmod},
      // Root and the host may change the program anyway; with a mask the
      // mode's group bits are the mask, and the ACL's own group entry is
      // the owning group's right.
      {"an ACL names the owner",
       {.up = 0755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnBin, TheOwner}}, nullptr, ByChmod},
      {"an ACL lets root write the program's folder",
       {.up = 0755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnBin, Root}}, nullptr, ByChmod},
      {"an ACL lets root's group write the program",
       {.up = 0755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnProgram, RootsGroup}}, nullptr,
       ByChmod},
      {"an ACL lets the host write root's folder",
       {.up = 0755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnBin, TheHost}, .roots = true}, nullptr,
       ByChmod},
      {"an ACL's own group entry may write",
       {.up = 0755, .bin = 0775, .program = 0755, .real = 0755, .acl = {AclOnBin, Root}},
       own_group_private ? nullptr : "bin", ByChmod},
      {"an ACL lets another user only read the program's folder",
       {.up = 0755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnBin, AnotherUser, 5, 5}}, nullptr,
       ByChmod},
      {"an ACL's mask takes the write from another user",
       {.up = 0755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnBin, AnotherUser, 7, 5}}, nullptr,
       ByChmod},
      {"an ACL lets another user write a sticky folder above",
       {.up = 01755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnUp}}, nullptr, ByChmod},
      // Only root can make these.
      {"a folder of another user", {0755, 0755, 0755, 0755, Own, OtherUser, Own}, "bin", NotByTheUser},
      {"a program of another user", {0755, 0755, 0755, 0755, Own, Own, OtherUser}, "bin/zarnu", NotByTheUser},
      {"a folder above of another user", {0755, 0755, 0755, 0755, OtherUser, Own, Own}, "up", NotByTheUser},
      {"a folder another group may write", {0755, 0775, 0755, 0755, Own, OtherGroup, Own}, "bin", ByChmod},
      {"a sticky folder above of another user", {01777, 0755, 0755, 0755, OtherUser, Own, Own}, "up", NotByTheUser},
  };
  std::vector<std::string> need_root, need_acls;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (geteuid() != 0 && !c.tree.own_files()) {
      need_root.push_back(c.name);
      continue;
    }
    kestrova_test::TempDir dir;
    const std::string base = kplat::canonical_path(dir.path());
    const std::string bin = base + "/up/bin";
    const size_t start = kestrova_test::log_size();
    const std::string answer = look_up_as_a_host(dir, c.tree, c.mend == ByChmod);
    const std::string log = kestrova_test::log_since(start);
    if (answer == kNoAcls) {
      need_acls.push_back(c.name);
      continue;
    }
    const bool mended = c.refused && c.mend == ByChmod;
    EXPECT_EQ(answer, (c.refused ? base + "/lib" : bin) + "/zarnu\n" + (c.refused ? "1" : "0") +
                          (mended ? "\n" + bin + "/zarnu" : ""))
        << log;
    if (!c.refused) continue;
    const std::string culprit = c.refused == std::string("bin/zarnu") ? bin + "/zarnu" : base + "/" +
                                (c.refused == std::string("bin") ? "up/bin" : c.refused);
    const std::string refused = c.refused;
    const Tree& t = c.tree;
    const mode_t mode = refused == "up" ? t.up : refused == "bin" ? t.bin : refused == "real" ? t.real : t.program;
    // Where the culprit has an ACL, setfacl takes the write from each of
    // its entries at fault; else chmod does.
    const Acl& acl = t.acl;
    const char* acl_paths[] = {"", "up", "bin", "bin/zarnu", "real"};
    const bool acl_here = acl.on != NoAcl && refused == acl_paths[acl.on];
    const bool acl_writer = acl_here && acl.lets_another_write(own_group_private);
    std::string entries;
    auto take_write = [&](const std::string& who, int rights) {
      entries += (entries.empty() ? "" : ",") + who + rights_text(rights & ~2);
    };
    if (acl_writer) take_write(acl.entry(), acl.rights);
    if ((mode & 020) && !own_group_private) take_write("g::", mode >> 3 & 7);
    if (mode & 2) take_write("o::", mode & 7);
    const std::string fix = acl_here ? "setfacl -n -m " + entries + " " + culprit : "chmod g-w,o-w " + culprit;
    const std::string acl_says =
        acl_writer ? " (its ACL lets " + (acl.group() ? "group " + group_name(acl.id()) : "user " + user_name(acl.id())) +
                         " write)"
                   : "";
    const std::string says[] = {
        " may be written by others than its owner" + acl_says + "; fix: " + fix + "\n",
        " is shared by " + (mode & 2 ? "everyone" : "group " + group_name(runner_gid())) + ": move " + culprit +
            (culprit == bin ? "/zarnu" : "/bin") + " out of it\n",
        " belongs to nobody, neither root nor "};
    EXPECT_NE(log.find("Found " + bin + "/zarnu but refused to start it: "), std::string::npos) << log;
    EXPECT_NE(log.find(" " + culprit + says[c.mend]), std::string::npos) << log;
  }
  if (!need_acls.empty()) need_root.insert(need_root.end(), need_acls.begin(), need_acls.end());
  kestrova_test::skip_left_out_cases(need_root, std::string("only root can make another user's files") +
                                                    (need_acls.empty() ? "" : "; the temporary folder takes no ACLs"));
}

namespace {

// Makes this process's own view of the mounts, without /proc (as in a
// container that leaves it out): "" or why it cannot.
std::string hide_proc() {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      umount2("/proc", MNT_DETACH) != 0)
    return std::string("cannot hide /proc: ") + strerror(errno);
  return access("/proc/self/fd", F_OK) == 0 ? "cannot hide /proc: it is still mounted" : "";
}

}  // namespace

// Without /proc, the ACL of a folder or program that the walk holds open is
// read from it opened again for reading; one that cannot be read so is
// refused, saying why.
TEST_F(ProgramLookup, WithoutProcTheAclIsStillJudged) {
  struct Case {
    const char* name;
    Tree tree;
    const char* says;  // after "refused to start it: " (B/ the test's folder, <user> another user), or started
  } cases[] = {
      {"no ACL", {0755, 0755, 0755, 0755}, nullptr},
      {"an ACL lets another user write the program's folder",
       {.up = 0755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnBin}},
       "the folder B/up/bin may be written by others than its owner (its ACL lets user <user> write)"},
      {"an ACL lets another user write the program",
       {.up = 0755, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnProgram}},
       "the program B/up/bin/zarnu may be written by others than its owner (its ACL lets user <user> write)"},
      {"a program its owner may not read", {0755, 0755, 0311, 0755},
       "the program B/up/bin/zarnu cannot be checked (its ACL: /proc is not mounted and it cannot be opened for "
       "reading: Permission denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kestrova_test::TempDir dir;
    const std::string base = kplat::canonical_path(dir.path());
    const size_t start = kestrova_test::log_size();
    const std::string answer = as_user_not_root(
        dir.path(), [&] { return look_up_in(base, c.tree, false); }, hide_proc);
    if (answer == "not root") GTEST_SKIP() << "only root can make a view of the mounts without /proc";
    if (answer.starts_with("cannot hide /proc")) GTEST_SKIP() << answer;
    if (answer == kNoAcls) GTEST_SKIP() << "the temporary folder takes no ACLs";
    const std::string log = kestrova_test::log_since(start);
    EXPECT_EQ(answer, base + (c.says ? "/lib/zarnu\n1" : "/up/bin/zarnu\n0")) << log;
    if (!c.says) continue;
    const std::string says = with_user(at_base(c.says, base));
    EXPECT_NE(log.find("Found " + base + "/up/bin/zarnu but refused to start it: " + says), std::string::npos) << log;
  }
}

// One refusal names every path at fault and one command line mends all that
// the owner can: a user whose group is shared fixes the tree in one go. The
// fix is run, and the program found after it where nothing else is at fault.
TEST_F(ProgramLookup, ARefusalNamesEveryPathAtFault) {
  struct Case {
    const char* name;
    Tree tree;
    const char* says;  // after "refused to start it: ", B/ for the test's folder
  } cases[] = {
      {"folders and the program anyone may write", {0777, 0777, 0777, 0755},
       "the folder B/up may be written by others than its owner; the folder B/up/bin may be written by others than "
       "its owner; the program B/up/bin/zarnu may be written by others than its owner; fix: chmod g-w,o-w B/up "
       "B/up/bin B/up/bin/zarnu"},
      {"a link's folder and the folder it leads to", {0755, 0777, 0, 0777},
       "the folder B/up/bin may be written by others than its owner; the folder B/real may be written by others "
       "than its owner; fix: chmod g-w,o-w B/up/bin B/real"},
      {"a folder link's folder and the program beyond it", {0777, 0, 0, 0755, Own, Own, Own, BinLink, 0777},
       "the folder B/up may be written by others than its owner; the program B/real/zarnu may be written by others "
       "than its owner; fix: chmod g-w,o-w B/up B/real/zarnu"},
      {"a folder anyone may write and one whose ACL lets another user write",
       {.up = 0777, .bin = 0755, .program = 0755, .real = 0755, .acl = {AclOnBin}},
       "the folder B/up may be written by others than its owner; the folder B/up/bin may be written by others than "
       "its owner (its ACL lets user <user> write); fix: chmod g-w,o-w B/up && setfacl -n -m u:<user>:r-x B/up/bin"},
      // Only root can make this.
      {"a folder of another user among them", {0755, 0777, 0755, 0755, OtherUser},
       "the folder B/up belongs to nobody, neither root nor root; the folder B/up/bin may be written by others than "
       "its owner; fix: chmod g-w,o-w B/up/bin"},
  };
  std::vector<std::string> left_out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (geteuid() != 0 && !c.tree.own_files()) {
      left_out.push_back(c.name);
      continue;
    }
    kestrova_test::TempDir dir;
    const std::string base = kplat::canonical_path(dir.path());
    const size_t start = kestrova_test::log_size();
    const std::string answer = look_up_as_a_host(dir, c.tree, true);
    if (answer == kNoAcls) {
      left_out.push_back(c.name);
      continue;
    }
    const std::string log = kestrova_test::log_since(start);
    EXPECT_EQ(answer, base + "/lib/zarnu\n1\n" + base + (c.tree.own_files() ? "/up/bin" : "/lib") + "/zarnu") << log;
    EXPECT_NE(log.find("Found " + base + "/up/bin/zarnu but refused to start it: " + with_user(at_base(c.says, base)) +
                       "\n"),
              std::string::npos)
        << log;
  }
  kestrova_test::skip_left_out_cases(left_out, "only root can make another user's files, or the temporary folder "
                                               "takes no ACLs");
}

// What is started is the file that was judged: a name on the way swapped
// after the check (as another user could, racing the host) is not followed.
TEST_F(ProgramLookup, TheJudgedFileIsTheOneStarted) {
  const struct {
    const char* name;
    // Sets up bin/zarnu (first/ and second/ hold programs exiting with 3
    // and 4), and swaps it after the check.
    std::function<bool(const std::string& base)> make, swap;
    int code;  // the exit code of the program judged
  } cases[] = {
      {"a folder link pointed at another folder",
       [](const std::string& base) { return symlink((base + "/first").c_str(), (base + "/bin").c_str()) == 0; },
       [](const std::string& base) {
         return symlink((base + "/second").c_str(), (base + "/next").c_str()) == 0 &&
                rename((base + "/next").c_str(), (base + "/bin").c_str()) == 0;
       },
       3},
      {"the program replaced",
       [](const std::string& base) {
         return mkdir((base + "/bin").c_str(), 0755) == 0 &&
                link((base + "/first/zarnu").c_str(), (base + "/bin/zarnu").c_str()) == 0;
       },
       [](const std::string& base) {
         return link((base + "/second/zarnu").c_str(), (base + "/bin/next").c_str()) == 0 &&
                rename((base + "/bin/next").c_str(), (base + "/bin/zarnu").c_str()) == 0;
       },
       3},
      {"a link to a compiled program pointed at another",
       [](const std::string& base) {
         return mkdir((base + "/bin").c_str(), 0755) == 0 && symlink("/bin/true", (base + "/bin/zarnu").c_str()) == 0;
       },
       [](const std::string& base) {
         return symlink("/bin/false", (base + "/bin/next").c_str()) == 0 &&
                rename((base + "/bin/next").c_str(), (base + "/bin/zarnu").c_str()) == 0;
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kestrova_test::TempDir dir;
    const std::string base = kplat::canonical_path(dir.path());
    const std::string answer = as_user_not_root(dir.path(), [&]() -> std::string {
      for (const char* folder : {"first", "second"}) {
        put(base + "/" + folder, Nothing);
        if (!kestrova_test::write_file(base + "/" + folder + "/zarnu",
                                       std::string("#!/bin/sh\nexit ") + (folder[0] == 'f' ? "3" : "4") + "\n") ||
            chmod((base + "/" + folder + "/zarnu").c_str(), 0755) != 0)
          return "cannot make the programs";
      }
      if (!c.make(base)) return "cannot make bin/zarnu";
      const kestrova::FoundProgram found = find_program_in("zarnu", {base + "/bin"});
      if (found.path.empty()) return "not found";
      if (!c.swap(base)) return "cannot swap";
      kplat::SpawnRequest request;
      request.program = found.path;
      request.program_file = found.file;
      request.argv = {found.path};
      return run_to_its_end(request);
    });
    EXPECT_EQ(answer, std::to_string(c.code));
  }
}

// The folder named by KESTROVA_PROGRAM_DIR is judged like the others: a
// probe that finds zarnu only there, in a folder anyone may write, fails
// and the log says why and how to mend it.
TEST_F(ProgramLookup, TheVariablesFolderIsJudgedToo) {
  kestrova_test::TempDir dir;
  const std::string base = kplat::canonical_path(dir.path());
  put(base + "/exe", Nothing);
  put(base + "/lib", Nothing);
  put(base + "/programs", Nothing);
  ASSERT_EQ(symlink((kestrova_test::program_folder() + "/zarnu").c_str(), (base + "/programs/zarnu").c_str()), 0);
  ASSERT_EQ(chmod((base + "/programs").c_str(), 0777), 0);
  kestrova::set_program_folders_for_testing(base + "/exe", base + "/lib");
  setenv(kestrova::PROGRAM_DIR_VARIABLE, (base + "/programs").c_str(), 1);
  const std::u16string path = kplat::utf8_to_utf16(kestrova_test::media::media_path("v10.mkv"));
  MediaInfo* info = nullptr;
  const size_t start = kestrova_test::log_size();
  EXPECT_EQ(Kestrova_GetMediaInfo(path.c_str(), nullptr, &info, 0), KESTROVA_E_FAIL);
  const std::string log = kestrova_test::log_since(start);
  EXPECT_NE(log.find("Found " + base + "/programs/zarnu but refused to start it: the folder " + base +
                     "/programs may be written by others than its owner; fix: chmod g-w,o-w " + base + "/programs"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("zarnu not started: refused where it was found (above); looked in: "), std::string::npos) << log;
  EXPECT_EQ(log.find("not found"), std::string::npos) << log;
}

TEST_F(ProgramLookup, ARelativeVariableNamesTheFolderSeenFromWhereItWasFirstRead) {
  kestrova_test::TempDir dir;
  put(dir.file("exe"), Nothing);
  put(dir.file("lib"), Nothing);
  put(dir.file("programs"), Nothing);
  for (const char* name : {"zarnu", "velto"})
    ASSERT_EQ(symlink((kestrova_test::program_folder() + "/" + name).c_str(),
                      (dir.file("programs") + "/" + name).c_str()),
              0);
  kestrova::set_program_folders_for_testing(dir.file("exe"), dir.file("lib"));
  kestrova_test::WorkingFolder here(dir.path());
  setenv(kestrova::PROGRAM_DIR_VARIABLE, "programs", 1);
  const std::u16string path = kplat::utf8_to_utf16(kestrova_test::media::media_path("v10.mkv"));
  MediaInfo* info = nullptr;
  // The children start from another folder than the host's working folder,
  // and the host may change its own afterwards.
  EXPECT_EQ(Kestrova_GetMediaInfo2(path.c_str(), nullptr, &info, 0), KESTROVA_OK);
  here.change("/");
  EXPECT_EQ(Kestrova_GetMediaInfo2(path.c_str(), nullptr, &info, 0), KESTROVA_OK);
  EXPECT_EQ(kestrova::encoder_program().path, kplat::canonical_path(dir.path()) + "/programs/velto");
}
