// The probe exports of the shared library over real zarnu runs on generated
// media: results, the returned description, the thumbnail file, and the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "kernel/kernel.h"
#include "kernel/owned.h"
#include "kestrova/kestrova.h"
#include "media_fixtures.h"
#include "test_support.h"


namespace fs = std::filesystem;
using kestrova_test::media::media_path;

namespace {

// The result is a temporary: its c_str() lasts until the end of the full expression, which is
// enough for a call but not for a stored pointer.
std::u16string wide(const std::string& text) { return fs::path(text).u16string(); }

// HOME must be set, since a std::string cannot be built from a null pointer.
std::string home() { return std::getenv("HOME"); }

// The first two bytes of a BMP file are "BM". An empty file gives an empty substr and so false,
// not an exception.
bool is_bmp(const std::string& path) {
  return fs::exists(path) && kestrova_test::read_file(path).substr(0, 2) == "BM";
}

}  // namespace

TEST(ProbeExports, AValidFileGivesItsDescriptionAndAThumbnail) {
  kestrova_test::TempDir dir;
  const std::string thumbnail = dir.file("thumb.bmp");
  MediaInfo* info = nullptr;
  ASSERT_EQ(Kestrova_GetMediaInfo(wide(media_path("v25.mkv")).c_str(), wide(thumbnail).c_str(), &info, 0), 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->has_video, 1);
  EXPECT_EQ(info->width, 192);
  EXPECT_EQ(info->height, 96);
  // The tolerance is 1.5 percent of the expected duration: 3940000 to 4060000 passes.
  EXPECT_NEAR(static_cast<double>(info->duration), 4000000.0, 60000.0);
  EXPECT_EQ(info->audio_stream_count, 1);
  EXPECT_EQ(std::string(info->thumbnail_path), thumbnail);
  EXPECT_TRUE(is_bmp(thumbnail));

  MediaInfo* info2 = nullptr;
  const std::string thumbnail2 = dir.file("thumb2.bmp");
  ASSERT_EQ(Kestrova_GetMediaInfo2(wide(media_path("h264_aac.mp4")).c_str(), wide(thumbnail2).c_str(), &info2, 0), 0);
  // Both exports return the same address, so the second probe overwrites the first description:
  // info->width read 192 above and reads 320 below. A caller must copy what it needs before the
  // next probe.
  EXPECT_EQ(info2, info);  // the library's one result buffer
  EXPECT_EQ(info->width, 320);
  EXPECT_TRUE(is_bmp(thumbnail2));
}

TEST(ProbeExports, DefaultThumbnailsGoToTheUsersCacheFolder) {
  MediaInfo* info = nullptr;
  const std::string folder = home() + "/.cache/kestrova";
  // A null thumbnail path selects the default name, which ends in -d for this export and in -c for
  // the second one, so the two do not replace each other's picture.
  ASSERT_EQ(Kestrova_GetMediaInfo(wide(media_path("v25.mkv")).c_str(), nullptr, &info, 0), 0);
  EXPECT_TRUE(is_bmp(folder + "/tempthumbdata-d.bmp"));
  ASSERT_EQ(Kestrova_GetMediaInfo2(wide(media_path("v25.mkv")).c_str(), nullptr, &info, 1000000), 0);
  EXPECT_TRUE(is_bmp(folder + "/tempthumbdata-c.bmp"));
}

// While other probes (of this or another host) write the default thumbnail,
// a probe writes the first numbered name beside it that none writes and says
// so in its description: probes at once never write or read each other's.
TEST(ProbeExports, ADefaultThumbnailThatAnotherProbeWritesIsNotShared) {
  struct Case {
    const char* name;
    std::vector<std::string> held;  // names whose probes are running
    const char* written;
  };
  // The search starts at the plain default and goes on from 2. With the default and -2 held it
  // ends at -3; with just -2 held the default is free and is taken, so a held number matters only
  // once the names before it are held.
  const Case cases[] = {
      {"none held", {}, "tempthumbdata-d.bmp"},
      {"the default held", {"tempthumbdata-d.bmp"}, "tempthumbdata-d-2.bmp"},
      {"the first two held", {"tempthumbdata-d.bmp", "tempthumbdata-d-2.bmp"}, "tempthumbdata-d-3.bmp"},
      {"a numbered one held", {"tempthumbdata-d-2.bmp"}, "tempthumbdata-d.bmp"},
      {"the other export's default held", {"tempthumbdata-c.bmp"}, "tempthumbdata-d.bmp"},
  };
  const std::string folder = home() + "/.cache/kestrova";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Pictures left by an earlier case would satisfy or break the checks below, so the folder
    // starts empty. It is created again because the lock files need it before the probe runs.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The descriptors must live until the probe has returned, as they are what holds the names.
    // They go at the end of each case, which lets the -c name be claimed again after the loop.
    std::vector<kplat::Descriptor> claims;
    for (const std::string& name : k.held) {
      // A name is claimed through a lock file beside it, the picture's name with ".lock" added, so
      // holding it creates no picture.
      claims.emplace_back(kplat::file_lock_exclusive(folder + "/" + name + ".lock"));
      ASSERT_TRUE(claims.back());
    }
    MediaInfo* info = nullptr;
    ASSERT_EQ(Kestrova_GetMediaInfo(wide(media_path("v25.mkv")).c_str(), nullptr, &info, 0), 0);
    EXPECT_EQ(std::string(info->thumbnail_path), folder + "/" + k.written);
    EXPECT_TRUE(is_bmp(folder + "/" + k.written));
    // The held names have lock files but must still have no picture: the probe may not write there
    // even briefly and leave the file.
    for (const std::string& name : k.held) EXPECT_FALSE(fs::exists(folder + "/" + name));
  }
  // However many probes run, each one writes a name of its own: the
  // default and the numbers up to 9 held, the next one is taken.
  std::vector<kplat::Descriptor> claims;
  claims.emplace_back(kplat::file_lock_exclusive(folder + "/tempthumbdata-c.bmp.lock"));
  // With the default this makes nine held names, so the expected one is -10, the first with two
  // digits.
  for (int n = 2; n <= 9; ++n)
    claims.emplace_back(kplat::file_lock_exclusive(folder + "/tempthumbdata-c-" + std::to_string(n) + ".bmp.lock"));
  MediaInfo* info = nullptr;
  ASSERT_EQ(Kestrova_GetMediaInfo2(wide(media_path("v25.mkv")).c_str(), nullptr, &info, 0), 0);
  EXPECT_EQ(std::string(info->thumbnail_path), folder + "/tempthumbdata-c-10.bmp");
  EXPECT_TRUE(is_bmp(folder + "/tempthumbdata-c-10.bmp"));
  EXPECT_FALSE(fs::exists(folder + "/tempthumbdata-c.bmp"));
}

TEST(ProbeExports, AudioOnlyAndVideoDisabledGiveNoThumbnail) {
  kestrova_test::TempDir dir;
  MediaInfo* info = nullptr;
  ASSERT_EQ(Kestrova_GetMediaInfo(wide(media_path("audio_only.wav")).c_str(), wide(dir.file("a.bmp")).c_str(), &info, 0),
            0);
  EXPECT_EQ(info->has_video, 0);
  EXPECT_EQ(info->audio_stream_count, 1);
  EXPECT_FALSE(fs::exists(dir.file("a.bmp")));

  // This file does have video, as the first test shows; the last argument, 1, disables it, and the
  // description then reports none.
  ASSERT_EQ(Kestrova_GetMediaInfo(wide(media_path("v25.mkv")).c_str(), wide(dir.file("v.bmp")).c_str(), &info, 1), 0);
  EXPECT_EQ(info->has_video, 0);
  EXPECT_FALSE(fs::exists(dir.file("v.bmp")));
}

// After a probe that wrote a picture, one that writes none names no
// thumbnail, and the default name holds no picture of the earlier file.
TEST(ProbeExports, AProbeWithoutAPictureNamesNoThumbnail) {
  struct Case {
    const char* name;
    bool default_name;
    // Selects Kestrova_GetMediaInfo2, for which disable_video below is not used.
    bool second_export;
    int32_t disable_video;
  };
  const Case cases[] = {
      {"sound only, default name", true, false, 0},
      {"sound only, default name of the second export", true, true, 0},
      {"video disabled, default name", true, false, 1},
      {"sound only, the host's name", false, false, 0},
  };
  const std::string folder = home() + "/.cache/kestrova";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    kestrova_test::TempDir dir;
    // Kept in a variable because thumbnail points into it across both probes.
    const std::u16string named = wide(dir.file("t.bmp"));
    const kestrova_char16* thumbnail = k.default_name ? nullptr : named.c_str();
    // Returns the thumbnail path as a copy, since the next probe reuses the description. A failed
    // probe gives "(failed)", which cannot be mistaken for the empty path expected of the second
    // probe.
    auto probe = [&](const std::string& file, int32_t disable_video) {
      MediaInfo* info = nullptr;
      const int32_t status =
          k.second_export ? Kestrova_GetMediaInfo2(wide(file).c_str(), thumbnail, &info, 0)
                          : Kestrova_GetMediaInfo(wide(file).c_str(), thumbnail, &info, disable_video);
      EXPECT_EQ(status, 0);
      return status == 0 ? std::string(info->thumbnail_path) : std::string("(failed)");
    };
    const std::string first = probe(media_path("v25.mkv"), 0);
    // The picture must exist here, or its absence after the second probe would prove nothing.
    ASSERT_TRUE(is_bmp(first));
    // The video-disabled case takes a file that has video, so the flag alone accounts for the
    // missing picture. The other cases take a file with sound only.
    const std::string second =
        probe(media_path(k.disable_video ? "h264_aac.mp4" : "audio_only.wav"), k.disable_video);
    EXPECT_EQ(second, "");
    // Removal of the old picture is checked for default names only; nothing is asserted about a
    // file under the host's own name.
    if (k.default_name) {
      EXPECT_FALSE(fs::exists(first));
    }
  }
}

TEST(ProbeExports, MissingAndBrokenFilesFail) {
  kestrova_test::TempDir dir;
  const std::string inputs[] = {dir.file("missing.mp4"), media_path("garbage.bin"), media_path("empty.mp4")};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    // An address that is compared but never dereferenced. Starting from null would not tell a
    // pointer left alone from one set to null on failure.
    MediaInfo* sentinel = reinterpret_cast<MediaInfo*>(0x10);
    MediaInfo* info = sentinel;
    EXPECT_EQ(Kestrova_GetMediaInfo(wide(input).c_str(), nullptr, &info, 0), -1);
    EXPECT_EQ(Kestrova_GetMediaInfo2(wide(input).c_str(), nullptr, &info, 0), -1);
    EXPECT_EQ(info, sentinel);
  }
}

TEST(ProbeExports, InputsThatAreNotFilesAreRefusedBeforeTheDecoderStarts) {
  // A FIFO would block the decoder's open until the probe's deadline.
  kestrova_test::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
  const std::string log = home() + "/Documents/Log Files/kestrova.log";
  // One input of each kind: a FIFO, a directory and a character device.
  for (const std::string& input : {dir.file("in.fifo"), dir.path(), std::string("/dev/zero")}) {
    SCOPED_TRACE(input);
    MediaInfo* info = nullptr;
    EXPECT_EQ(Kestrova_GetMediaInfo(wide(input).c_str(), wide(dir.file("t.bmp")).c_str(), &info, 0), -1);
    // The match stops before the kind of input, which differs between the three, but includes the
    // path, so each refusal needs its own entry.
    EXPECT_NE(kestrova_test::read_file(log).find("Refused probe input " + input + ": it is a"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir.file("t.bmp")));
}

TEST(ProbeExports, AThumbnailPathThatIsNoFileIsLeftAloneAndLogged) {
  kestrova_test::TempDir dir;
  // A directory takes the thumbnail's name. The probe still succeeds and describes the video,
  // because a thumbnail that cannot be written is not a failed probe.
  fs::create_directory(dir.file("t.bmp"));
  MediaInfo* info = nullptr;
  ASSERT_EQ(Kestrova_GetMediaInfo(wide(media_path("v25.mkv")).c_str(), wide(dir.file("t.bmp")).c_str(), &info, 0), 0);
  EXPECT_EQ(info->has_video, 1);
  // The emptiness check also rules out a picture written inside the directory.
  EXPECT_TRUE(fs::is_directory(dir.file("t.bmp")) && fs::is_empty(dir.file("t.bmp")));
  const std::string log = kestrova_test::read_file(home() + "/Documents/Log Files/kestrova.log");
  EXPECT_NE(log.find("Thumbnail " + dir.file("t.bmp") + " is a directory: no thumbnail is written"),
            std::string::npos)
      << log;
}

TEST(ProbeExports, OnlyTheFirstExportOpensTheLog) {
  const std::string log = home() + "/Documents/Log Files/kestrova.log";
  // The test needs a log that does not exist yet, and an earlier probe through the first export
  // creates it. For the same reason the second export has to be called first below.
  if (fs::exists(log)) GTEST_SKIP() << "the log was opened by an earlier test of this program";
  MediaInfo* info = nullptr;
  ASSERT_EQ(Kestrova_GetMediaInfo2(wide(media_path("v25.mkv")).c_str(), nullptr, &info, 0), 0);
  EXPECT_FALSE(fs::exists(log));
  ASSERT_EQ(Kestrova_GetMediaInfo(wide(media_path("v25.mkv")).c_str(), nullptr, &info, 0), 0);
  EXPECT_TRUE(fs::exists(log));
}

// A path longer than the decoder's field is refused, and the log says why:
// the input's own, or the default thumbnail's under a long cache folder.
TEST(ProbeExports, APathThatIsTooLongIsSaidToBe) {
  kestrova_test::TempDir dir;
  // "/clip.mkv" is 9 characters, so the folder is made 316 long and the whole path 325.
  const std::string input = kestrova_test::make_deep_folder(dir.path(), 325 - 9) + "/clip.mkv";
  fs::copy_file(media_path("v25.mkv"), input);
  ASSERT_EQ(input.size(), 325u);
  // The folder alone is already over the limit of 259; "/tempthumbdata-d.bmp" adds 20 more, which
  // gives the 282 bytes named in the log line.
  const std::string cache = kestrova_test::make_deep_folder(dir.file("cache"), 253);  // 262 with "/kestrova"
  struct Case {
    const char* name;
    std::string input;
    const char* cache;
    // The complete end of the log line with its newline, so the reason and both lengths are
    // checked.
    std::string line;
  };
  const Case cases[] = {
      {"input of 325 characters", input, nullptr,
       " *** Refused probe input " + input + ": the path is too long (325 bytes, at most 259)\n"},
      {"cache folder of 262 characters", media_path("v25.mkv"), cache.c_str(),
       " *** Refused thumbnail " + cache + "/kestrova/tempthumbdata-d.bmp: the path is too long (282 bytes, at most "
       "259)\n"},
  };
  const std::string log = home() + "/Documents/Log Files/kestrova.log";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Only the second case moves the cache folder; a null leaves the environment as it is.
    if (k.cache) setenv("XDG_CACHE_HOME", k.cache, 1);
    // The log grows across tests, so the search covers just what this probe appended. Without a
    // log yet, it starts at 0.
    const size_t start = fs::exists(log) ? fs::file_size(log) : 0;
    MediaInfo* info = nullptr;
    EXPECT_EQ(Kestrova_GetMediaInfo(wide(k.input).c_str(), nullptr, &info, 0), -1);
    // Restored before the next case and later tests, which expect the default folder under home.
    // The check above is an EXPECT, so a failure there still reaches this line.
    unsetenv("XDG_CACHE_HOME");
    EXPECT_NE(kestrova_test::read_file(log).substr(start).find(k.line), std::string::npos)
        << kestrova_test::read_file(log).substr(start);
  }
}
