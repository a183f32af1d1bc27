// Loading the library sets the character set of text conversions from the
// environment and leaves every other locale category as the host set it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

TEST(LibraryLoad, OnlyTheCharacterTypeFollowsTheEnvironment) {
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  setenv("LC_ALL", "C.UTF-8", 1);
  void* library = dlopen(KESTROVA_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(std::string(setlocale(LC_CTYPE, nullptr)), "C.UTF-8");
  EXPECT_EQ(std::string(setlocale(LC_NUMERIC, nullptr)), "C");
  EXPECT_EQ(std::string(setlocale(LC_TIME, nullptr)), "C");
  EXPECT_EQ(std::string(setlocale(LC_COLLATE, nullptr)), "C");
  char text[16];
  snprintf(text, sizeof text, "%.1f", 2.5);
  EXPECT_STREQ(text, "2.5");
  dlclose(library);
}

TEST(LibraryLoad, AHostsOwnCharacterSetIsKept) {
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  setenv("LC_ALL", "POSIX", 1);
  void* library = dlopen(KESTROVA_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(std::string(setlocale(LC_CTYPE, nullptr)), "C.UTF-8");
  dlclose(library);
}
