// The library exports exactly its Kestrova_ functions, read from the library
// file itself.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Compared as a whole with what the library defines, so a new or removed export has to be entered
// here and in the count of 29 below. A name listed twice collapses in the set and shows up as a
// wrong count.
const std::set<std::string> kExports = {
    "Kestrova_Abort",           "Kestrova_AbortObj",
    "Kestrova_Convert",         "Kestrova_ConvertEndCallBack",
    "Kestrova_ConvertFromImage", "Kestrova_ConvertFromImageOnCurThread",
    "Kestrova_ConvertOnCurThread", "Kestrova_CreateConverterObj",
    "Kestrova_Destory",         "Kestrova_DestoryObj",
    "Kestrova_GetCurrentBitmap2", "Kestrova_GetCurrentBitmap",
    "Kestrova_GetCurrentTime",  "Kestrova_GetDuration",
    "Kestrova_GetConvertResult", "Kestrova_GetObjConvertResult",
    "Kestrova_GetMediaInfo2",   "Kestrova_GetMediaInfo",
    "Kestrova_GetObjCurrentTime", "Kestrova_GetObjDuration",
    "Kestrova_Pause",           "Kestrova_Render",
    "Kestrova_RenderSeek",      "Kestrova_Render_SetCrop",
    "Kestrova_Render_SetVolume", "Kestrova_Resume",
    "Kestrova_SetMsgHWND",      "Kestrova_SetReadCropDataFunction",
    "Kestrova_ThreadConvertEndCallBack",
};

// Names of the dynamic symbols the library file defines.
std::set<std::string> defined_dynamic_symbols(const std::string& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + library + "'";
  // If the command cannot start, the empty set goes back to the caller, whose ASSERT_FALSE reports
  // it.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    // A defined symbol is printed as address, kind and name, so a line such as "0000000000001139 T
    // Kestrova_Abort" yields its third field. Lines with fewer fields are passed over.
    if (fields >> address >> kind >> name) names.insert(name);
  }
  pclose(pipe);
  return names;
}

}  // namespace

TEST(ExportList, ExactlyTheKestrovaFunctions) {
  ASSERT_EQ(kExports.size(), 29u);
  std::set<std::string> found = defined_dynamic_symbols(KESTROVA_LIBRARY_FILE);
  ASSERT_FALSE(found.empty()) << "nm could not read " << KESTROVA_LIBRARY_FILE;
  std::set<std::string> ours;
  for (const std::string& name : found) {
    // Section markers the linker always defines are not ours.
    if (name == "__bss_start" || name == "_edata" || name == "_end" || name == "_init" || name == "_fini") continue;
    ours.insert(name);
  }
  // Set equality fails both ways, on a missing function and on an internal symbol that has become
  // visible.
  EXPECT_EQ(ours, kExports);
}

// RTLD_NOW makes the load itself fail on an unresolved function. The last lookup uses the mangled
// C++ name of kestrova::fix_codec_parameter, because dlsym knows nothing of C++ names.
TEST(ExportList, EveryNameResolvesAsAFunction) {
  void* library = dlopen(KESTROVA_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const std::string& name : kExports) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  // Internal functions stay hidden.
  EXPECT_EQ(dlsym(library, "_ZN8kestrova19fix_codec_parameterER14CodecParameter"), nullptr);
  dlclose(library);
}
