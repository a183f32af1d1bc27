// The search order of the programs (beside the host, the library's program
// folder, the folder named by KESTROVA_PROGRAM_DIR), and a probe that finds
// no zarnu: E_FAIL, with the folders tried in the log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <kestrova/kestrova.h>

#include "encoder_start.h"
#include "kernel/kernel.h"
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

TEST_F(ProgramLookup, FoldersThatOthersMayWriteArePassedOverWithALogLine) {
  struct Case {
    const char* name;
    mode_t exe_mode;  // of the folder beside the host, which holds a program
    const char* found;
  } cases[] = {
      {"its owner's alone", 0755, "exe"},
      {"its group may write", 0775, "lib"},
      {"anyone may write", 0757, "lib"},
      {"anyone may write, sticky", 01777, "lib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kestrova_test::TempDir dir;
    put(dir.file("exe"), Program);
    put(dir.file("lib"), Program);
    ASSERT_EQ(chmod(dir.file("exe").c_str(), c.exe_mode), 0);
    const size_t start = kestrova_test::log_size();
    EXPECT_EQ(find_program_in("zarnu", program_folders(dir.file("exe"), dir.file("lib"), nullptr)),
              dir.file(c.found) + "/zarnu");
    const bool skipped = kestrova_test::log_since(start).find(" Skipped " + dir.file("exe") +
                                                              "/zarnu: others than its owner may write in its "
                                                              "folder\n") != std::string::npos;
    EXPECT_EQ(skipped, std::string(c.found) != "exe") << kestrova_test::log_since(start);
  }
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
