#include "program_lookup.h"

#include <limits.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "kernel/kernel.h"
#include "log.h"

#ifndef KESTROVA_LIBRARY_TO_PROGRAMS
#define KESTROVA_LIBRARY_TO_PROGRAMS "../libexec/kestrova"
#endif

namespace kestrova {
namespace {

std::mutex override_lock;
std::string executable_override;
std::string library_override;
std::map<std::string, std::string> variable_folders;  // a value as given -> its absolute folder

// The variable's folder, absolute: a relative value is resolved against the
// working folder once, when it is first seen, since the programs start from
// another folder and the host may change its own.
std::string variable_folder(const char* value) {
  if (!value || !*value) return {};
  std::lock_guard guard(override_lock);
  auto [entry, added] = variable_folders.try_emplace(value);
  if (added) entry->second = kplat::absolute_path(value);
  return entry->second;
}

// A folder as logs name it: a very long one is cut, so that what the line
// says after it still fits the line.
std::string shown(const std::string& folder) {
  constexpr size_t kShownLength = 200;
  return folder.size() <= kShownLength ? folder : folder.substr(0, kShownLength) + "...";
}

}  // namespace

std::vector<std::string> program_folders(const std::string& executable_folder, const std::string& library_folder,
                                         const char* variable_value) {
  std::vector<std::string> folders;
  auto add = [&](std::string folder, bool by_text) {
    if (folder.empty()) return;
    if (by_text) folder = std::filesystem::path(folder).lexically_normal().string();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  };
  add(executable_folder, true);
  add(library_folder, true);
  // A ".." in the variable's folder is left to the walk, which takes it
  // after a link as the kernel does, where the text alone would name
  // another folder.
  const std::string variable = variable_value ? variable_value : "";
  add(variable, variable.find("..") == std::string::npos);
  return folders;
}

std::string library_program_folder() {
  const std::string folder = kplat::module_folder(reinterpret_cast<const void*>(&library_program_folder));
  return folder.empty() ? folder : folder + "/" + KESTROVA_LIBRARY_TO_PROGRAMS;
}

std::vector<std::string> program_folders() {
  std::string executable, library;
  {
    std::lock_guard guard(override_lock);
    executable = executable_override;
    library = library_override;
  }
  if (executable.empty()) executable = kplat::executable_folder();
  if (library.empty()) library = library_program_folder();
  return program_folders(executable, library, variable_folder(std::getenv(PROGRAM_DIR_VARIABLE)).c_str());
}

FoundProgram find_program_in(const std::string& name, const std::vector<std::string>& folders, int* refused,
                             int* too_long) {
  if (refused) *refused = 0;
  if (too_long) *too_long = 0;
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + name;
    if (path.size() >= PATH_MAX) {
      log_write(2, "Cannot look for %s in %s: the path is too long (%zu bytes, at most %d)\n", name.c_str(),
                shown(folder).c_str(), path.size(), PATH_MAX - 1);
      if (too_long) ++*too_long;
      continue;
    }
    if (!kplat::is_executable_file(path)) {
      if (kplat::file_kind(path) == kplat::FileKind::kRegular) {
        log_write(2, "Found %s but it is not executable\n", path.c_str());
        if (refused) ++*refused;
      }
      continue;
    }
    // Whoever may change the program or a folder on its way could make the
    // host run their own code.
    kplat::ProgramDistrust distrust;
    kplat::Descriptor file(kplat::open_trusted_program(path, &distrust));
    if (file) return {path, std::move(file)};
    log_write(2, "Found %s but refused to start it: %s%s%s\n", path.c_str(), distrust.problem.c_str(),
              distrust.fix.empty() ? "" : "; fix: ", distrust.fix.c_str());
    if (refused) ++*refused;
  }
  return {};
}

FoundProgram find_program(const std::string& name) {
  const std::vector<std::string> folders = program_folders();
  int refused = 0, too_long = 0;
  FoundProgram found = find_program_in(name, folders, &refused, &too_long);
  if (found.path.empty()) {
    std::string tried;
    for (const std::string& folder : folders) tried += (tried.empty() ? "" : ", ") + shown(folder);
    if (refused > 0)
      log_write(3, "%s not started: refused where it was found (above); looked in: %s\n", name.c_str(), tried.c_str());
    else if (too_long > 0)
      log_write(3, "%s not started: a folder's path is too long (above); looked in: %s\n", name.c_str(),
                tried.c_str());
    else
      log_write(3, "%s not found; looked in: %s (set %s to its folder)\n", name.c_str(), tried.c_str(),
                PROGRAM_DIR_VARIABLE);
  }
  return found;
}

void set_program_folders_for_testing(const std::string& executable_folder, const std::string& library_folder) {
  std::lock_guard guard(override_lock);
  executable_override = executable_folder;
  library_override = library_folder;
}

}  // namespace kestrova
