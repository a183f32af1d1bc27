// The search order of the programs (beside the host, the library's program
// folder, the folder named by KESTROVA_PROGRAM_DIR), and a probe that finds
// no zarnu: E_FAIL, with the folders tried in the log.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <kestrova/kestrova.h>

#include "encoder_start.h"
#include "kernel/kernel.h"
#include "left_out_cases.h"
#include "library_support.h"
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
        find_program_in("zarnu", program_folders(dir.file("exe"), dir.file("lib"), env.c_str()));
    EXPECT_EQ(found, *c.found ? dir.file(c.found) + "/zarnu" : "") << c.name;
  }
}

TEST_F(ProgramLookup, FoldersAreNormalisedAndNotRepeated) {
  EXPECT_EQ(program_folders("/opt/app/bin", "/usr/lib/../libexec/kestrova", nullptr),
            (std::vector<std::string>{"/opt/app/bin", "/usr/libexec/kestrova"}));
  EXPECT_EQ(program_folders("/opt/x", "/opt/x/", "/opt/x"), (std::vector<std::string>{"/opt/x"}));
  EXPECT_EQ(program_folders("", "", ""), (std::vector<std::string>{}));
  EXPECT_EQ(program_folders("/a", "", "/b/"), (std::vector<std::string>{"/a", "/b"}));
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

TEST_F(ProgramLookup, ProbeWithoutZarnuFailsAndLogsTheFoldersTried) {
  kestrova_test::TempDir dir;
  put(dir.file("exe"), Nothing);
  put(dir.file("lib"), NotExecutable);
  kestrova::set_program_folders_for_testing(dir.file("exe"), dir.file("lib"));
  const std::u16string path = u"/nonexistent.mkv";
  MediaInfo* info = nullptr;
  EXPECT_EQ(Kestrova_GetMediaInfo(path.c_str(), nullptr, &info, 0), KESTROVA_E_FAIL);
  EXPECT_EQ(Kestrova_GetMediaInfo2(path.c_str(), nullptr, &info, 0), KESTROVA_E_FAIL);
  const std::string log = kestrova_test::log_text();
  EXPECT_NE(log.find("zarnu not found; looked in: " + dir.file("exe") + ", " + dir.file("lib") +
                     " (set KESTROVA_PROGRAM_DIR to its folder)"),
            std::string::npos)
      << log;

  // velto is looked up the same way.
  EXPECT_EQ(kestrova::encoder_program_path(), "");
  EXPECT_NE(kestrova_test::log_text().find("velto not found; looked in: "), std::string::npos);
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
  EXPECT_EQ(kestrova::encoder_program_path(), kestrova_test::program_folder() + "/velto");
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

// Whether the calling process's primary group is its user's own: no other
// member and no other local user with it as primary group (user private
// groups); what the machine offers decides the expectation of one case.
bool primary_group_is_private() {
  const passwd* me = getpwuid(geteuid());
  const group* own = getgrgid(getegid());
  if (!me || !own || me->pw_gid != getegid()) return false;
  for (char** member = own->gr_mem; *member; ++member)
    if (std::string(*member) != me->pw_name) return false;
  std::ifstream users("/etc/passwd");
  for (std::string line; std::getline(users, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
    if (fields.size() > 3 && fields[3] == std::to_string(getegid()) && fields[2] != std::to_string(geteuid()))
      return false;
  }
  return true;
}

// The owner (user and group) of the files a case makes: the test's own,
// another user's (nobody), or the test's user with another group.
enum Owner { Own, OtherUser, OtherGroup };

void give(const std::string& path, Owner owner) {
  constexpr uid_t kNobody = 65534;
  if (owner == OtherUser) {
    ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << path;
  } else if (owner == OtherGroup) {  // a group that is not root's own
    ASSERT_EQ(lchown(path.c_str(), static_cast<uid_t>(-1), kNobody), 0) << path;
  }
}

}  // namespace

// up/bin/zarnu, a program or a link to real/zarnu, and lib/zarnu: which is
// started, and the log line that says why up/bin/zarnu was refused.
TEST_F(ProgramLookup, OnlyProgramsThatNobodyElseMayChangeAreStarted) {
  const bool own_group_private = primary_group_is_private();
  struct Case {
    const char* name;
    mode_t up, bin, program;      // modes; the program mode 0 makes bin/zarnu a link to real/zarnu
    mode_t real;                  // mode of real/, the link's target folder
    Owner up_owner, bin_owner, program_owner;
    const char* refused;          // what the log names ("up", "bin", "bin/zarnu", "real") or nullptr: started
    bool fixable;                 // the log gives chmod g-w,o-w for it
  } cases[] = {
      {"owner's alone", 0755, 0755, 0755, 0755, Own, Own, Own, nullptr, false},
      {"a program anyone may write", 0755, 0755, 0777, 0755, Own, Own, Own, "bin/zarnu", true},
      {"a program its group may write", 0755, 0755, 0775, 0755, Own, Own, Own,
       own_group_private ? nullptr : "bin/zarnu", true},
      {"a folder anyone may write", 0755, 0757, 0755, 0755, Own, Own, Own, "bin", true},
      {"the program's own folder, sticky", 0755, 01777, 0755, 0755, Own, Own, Own, "bin", true},
      {"a folder its owner's private group may write", 0755, 0775, 0755, 0755, Own, Own, Own,
       own_group_private ? nullptr : "bin", true},
      {"a folder above anyone may write", 0777, 0755, 0755, 0755, Own, Own, Own, "up", true},
      {"a folder above anyone may write, sticky", 01777, 0755, 0755, 0755, Own, Own, Own, nullptr, false},
      {"a link into a folder of the owner's alone", 0755, 0755, 0, 0755, Own, Own, Own, nullptr, false},
      {"a link into a folder anyone may write", 0755, 0755, 0, 0777, Own, Own, Own, "real", true},
      {"a link in a folder anyone may write", 0755, 0777, 0, 0755, Own, Own, Own, "bin", true},
      // Only root can make these.
      {"a folder of another user", 0755, 0755, 0755, 0755, Own, OtherUser, Own, "bin", false},
      {"a program of another user", 0755, 0755, 0755, 0755, Own, Own, OtherUser, "bin/zarnu", false},
      {"a folder above of another user", 0755, 0755, 0755, 0755, OtherUser, Own, Own, "up", false},
      {"a folder another group may write", 0755, 0775, 0755, 0755, Own, OtherGroup, Own, "bin", true},
      {"a sticky folder above of another user", 01777, 0755, 0755, 0755, OtherUser, Own, Own, "up", false},
  };
  std::vector<std::string> left_out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (geteuid() != 0 && (c.up_owner != Own || c.bin_owner != Own || c.program_owner != Own)) {
      left_out.push_back(c.name);
      continue;
    }
    kestrova_test::TempDir dir;
    const std::string base = kplat::canonical_path(dir.path());
    const std::string up = base + "/up", bin = up + "/bin", real = base + "/real";
    ASSERT_EQ(mkdir(up.c_str(), 0700), 0);
    put(bin, Nothing);
    put(real, Program);
    put(base + "/lib", Program);
    if (c.program == 0) {
      ASSERT_EQ(symlink((real + "/zarnu").c_str(), (bin + "/zarnu").c_str()), 0);
    } else {
      put(bin, Program);
      ASSERT_EQ(chmod((bin + "/zarnu").c_str(), c.program), 0);
      give(bin + "/zarnu", c.program_owner);
    }
    give(bin, c.bin_owner);
    give(up, c.up_owner);
    ASSERT_EQ(chmod(real.c_str(), c.real), 0);
    ASSERT_EQ(chmod(bin.c_str(), c.bin), 0);
    ASSERT_EQ(chmod(up.c_str(), c.up), 0);
    const size_t start = kestrova_test::log_size();
    int refused = -1;
    const std::string found = find_program_in("zarnu", {bin, base + "/lib"}, &refused);
    const std::string log = kestrova_test::log_since(start);
    EXPECT_EQ(found, (c.refused ? base + "/lib" : bin) + "/zarnu") << log;
    EXPECT_EQ(refused, c.refused ? 1 : 0) << log;
    if (c.refused) {
      const std::string culprit = c.refused == std::string("bin/zarnu") ? bin + "/zarnu" : base + "/" +
                                  (c.refused == std::string("bin") ? "up/bin" : c.refused);
      EXPECT_NE(log.find("Found " + bin + "/zarnu but refused to start it: "), std::string::npos) << log;
      EXPECT_NE(log.find(" " + culprit + (c.fixable ? " may be written by others than its owner; fix: chmod g-w,o-w " +
                                                      culprit + "\n"
                                                    : " belongs to nobody, neither root nor ")),
                std::string::npos)
          << log;
    }
    chmod(up.c_str(), 0755);  // so that the folder can be removed
  }
  kestrova_test::skip_left_out_cases(left_out, "only root can make another user's files");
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
  EXPECT_EQ(kestrova::encoder_program_path(), kplat::canonical_path(dir.path()) + "/programs/velto");
}
