// Where the library finds its programs zarnu and velto. A host and the
// library may be installed apart, so more than the host's own folder is
// searched.
#pragma once

#include <string>
#include <vector>

#include "kernel/owned.h"

namespace kestrova {

// Names one more folder to search, for layouts the other two do not cover.
inline constexpr const char* PROGRAM_DIR_VARIABLE = "KESTROVA_PROGRAM_DIR";

// The folders searched, in order: beside the host's executable, the
// library's own program folder, the folder named by the variable (its value,
// or null when unset). Empty and repeated folders are left out.
std::vector<std::string> program_folders(const std::string& executable_folder, const std::string& library_folder,
                                         const char* variable_value);
// The same for this process.
std::vector<std::string> program_folders();
// The library's own program folder, found from the path of the loaded
// library (<prefix>/libexec/kestrova beside <prefix>/lib).
std::string library_program_folder();

// A program found for starting: its path (argv[0] and what logs name)
// and the file judged there, which is the one to start
// (kplat::SpawnRequest::program_file), whatever the path names by then.
struct FoundProgram {
  std::string path;  // "" when there is none
  kplat::Descriptor file;
};

// The first executable `name` in `folders` that may be started
// (kplat::open_trusted_program). One found but refused is logged with why
// and how to mend it, one found but not executable is logged as such, and
// both are counted in `refused`. A folder where the program's path would
// be too long for the system (PATH_MAX) is logged as such and counted in
// `too_long`.
FoundProgram find_program_in(const std::string& name, const std::vector<std::string>& folders,
                             int* refused = nullptr, int* too_long = nullptr);
// Looks `name` up in program_folders(); when none may be started, logs the
// folders tried.
FoundProgram find_program(const std::string& name);

// Replaces the first two folders in tests; empty strings restore them.
void set_program_folders_for_testing(const std::string& executable_folder, const std::string& library_folder);

}  // namespace kestrova
