/*
 * Judges the paths of a conversion before they are used, turning the fixed UTF-16 fields into
 * UTF-8 and asking the platform layer what each name is. The output check collects the items'
 * files once, then puts each output name through tests of kind, lock, clash with an input and use
 * by a running job, and stops at the first refusal. An item's path goes through its own, shorter
 * check. Nothing is stored here, so an answer holds for the file system as it was during the call.
 */
#include "path_checks.h"

#include <vector>

#include "kernel/kernel.h"
#include "log.h"
#include "record_limits.h"
#include "segment_path.h"
#include "sequence_records.h"

namespace kestrova {

namespace {

// Capacities in UTF-16 units with the terminator counted, which is why the log messages give one
// less.
constexpr size_t kItemPathField = sizeof(SourceItem::path) / sizeof(char16_t);
constexpr size_t kOutputPathField = sizeof(CodecParameter::output_path) / sizeof(char16_t);

// A file an item reads: the same file is found by device and inode while it
// exists, by its resolved name otherwise.
struct InputFile {
  int32_t index = 0;
  bool exists = false;
  // Meaningful only when `exists` is true; a missing file is compared by `canonical`.
  kplat::FileIdentity identity;
  std::string canonical;
};

// Unterminated and empty paths are left out, so a file's place in the result can differ from its
// item number; `index` keeps the latter.
std::vector<InputFile> input_files(const SourceItem* items, int32_t count) {
  std::vector<InputFile> files;
  for (int32_t i = 0; i < count; ++i) {
    const std::optional<std::string> text = field_text(items[i].path, kItemPathField);
    if (!text || text->empty()) continue;
    InputFile file;
    file.index = i;
    // Compared as the decoder will open it: a relative name is looked up in the executable's
    // folder, not the current one.
    const std::string path = decoder_side_path(*text);
    file.exists = kplat::file_identity(path, &file.identity);
    file.canonical = kplat::canonical_path(path);
    files.push_back(std::move(file));
  }
  return files;
}

// Writes `index` only on a match, and the first matching item wins.
bool names_an_input(const std::string& name, const std::vector<InputFile>& inputs, int32_t* index) {
  kplat::FileIdentity identity;
  const bool exists = kplat::file_identity(name, &identity);
  // Names are resolved only when both files are missing (an existing file is
  // found by its identity), so a long list of segment names stays cheap.
  std::string canonical;
  for (const InputFile& input : inputs) {
    if (!exists && !input.exists && canonical.empty()) canonical = kplat::canonical_path(name);
    // An existing name can match only an existing input, a missing name only a missing one.
    // Identity also catches a second hard link to an input, whose path text differs.
    const bool same = exists ? input.exists && identity == input.identity
                             : !input.exists && !canonical.empty() && canonical == input.canonical;
    if (same) {
      *index = input.index;
      return true;
    }
  }
  return false;
}

bool folder_acceptable(const std::string& name) {
  const std::string folder = kplat::folder_of(name);
  if (kplat::file_kind(folder) != kplat::FileKind::kDirectory) {
    log_write(3, "Refused output %s: its folder is missing\n", name.c_str());
    return false;
  }
  if (!kplat::folder_writable(folder)) {
    log_write(3, "Refused output %s: its folder is not writable\n", name.c_str());
    return false;
  }
  return true;
}

bool output_name_acceptable(const std::string& name, const std::vector<InputFile>& inputs) {
  // The name itself, not where a link there leads: the encoder never writes
  // through a link (even one that leads nowhere yet).
  const kplat::FileKind kind = kplat::file_kind(name, false);
  if (kind != kplat::FileKind::kMissing && kind != kplat::FileKind::kRegular) {
    log_write(3, "Refused output %s: it is %s\n", name.c_str(), kplat::file_kind_name(kind));
    return false;
  }
  if (kplat::file_locked(name)) {
    log_write(3, "Refused output %s: another conversion writes it\n", name.c_str());
    return false;
  }
  int32_t index = 0;
  if (names_an_input(name, inputs, &index)) {
    log_write(3, "Refused output %s: it is the file of item %d\n", name.c_str(), index);
    return false;
  }
  if (const char* use = running_job_use(name)) {
    log_write(3, "Refused output %s: %s\n", name.c_str(), use);
    return false;
  }
  return true;
}

}  // namespace

// An empty field gives an empty string, not nullopt, so callers test for both. The terminator is
// looked for first because the conversion alone would not tell a full field from a terminated one.
std::optional<std::string> field_text(const char16_t* field, size_t capacity) {
  for (size_t i = 0; i < capacity; ++i)
    if (field[i] == 0) return kplat::utf16_to_utf8(field, capacity);
  return std::nullopt;
}

// The result points to a string literal, so the caller frees nothing. Writing is tested before
// reading and decides the reason when both apply.
const char* running_job_use(const std::string& path) {
  if (kplat::file_locked(path)) return "another job writes it";
  if (kplat::file_in_use(path) || running_sequence_reads(path)) return "a running job reads it";
  return nullptr;
}

std::string decoder_side_path(const std::string& path) {
  // An empty path stays empty; joined to the folder it would name the folder itself.
  if (path.empty() || path.front() == '/') return path;
  return kplat::executable_folder() + "/" + path;
}

bool input_kind_acceptable(const std::string& path, const char* what) {
  const kplat::FileKind kind = kplat::file_kind(decoder_side_path(path));
  if (kind == kplat::FileKind::kMissing || kind == kplat::FileKind::kRegular) return true;
  // Logs the path as the host gave it, not the resolved one that was tested.
  log_write(3, "Refused %s %s: it is %s\n", what, path.c_str(), kplat::file_kind_name(kind));
  return false;
}

bool item_path_acceptable(const SourceItem& item, int32_t index) {
  const std::string what = item_name(index);
  const std::optional<std::string> path = field_text(item.path, kItemPathField);
  if (!path) {
    log_write(3, "Refused %s: its path does not fit the path field of %zu characters\n", what.c_str(),
              kItemPathField - 1);
    return false;
  }
  if (path->empty()) {
    log_write(3, "Refused %s: its path is empty\n", what.c_str());
    return false;
  }
  return input_kind_acceptable(*path, what.c_str());
}

bool output_paths_acceptable(const CodecParameter& params, int32_t segment_count, const SourceItem* items,
                             int32_t count) {
  const std::optional<std::string> path = field_text(params.output_path, kOutputPathField);
  if (!path) {
    log_write(3, "Refused output_path: it does not fit its field of %zu characters\n", kOutputPathField - 1);
    return false;
  }
  if (path->empty()) {
    log_write(3, "Refused output_path: it is empty\n");
    return false;
  }
  // Gathered once, ahead of the loop, so a long list of segments does not query the items' files
  // again for each name.
  const std::vector<InputFile> inputs = input_files(items, count);
  if (segment_count <= 0) return output_name_acceptable(*path, inputs) && folder_acceptable(*path);
  // A count of 3 tests segments 0, 1 and 2; the first bad name refuses the whole output.
  for (int32_t n = 0; n < segment_count; ++n) {
    char16_t name[kOutputPathField];
    if (!make_segment_path(name, kOutputPathField, params.output_path, kOutputPathField, n)) {
      log_write(3, "Refused output %s: the name of segment %d does not fit the output_path field\n", path->c_str(),
                n);
      return false;
    }
    const std::string text = kplat::utf16_to_utf8(name, kOutputPathField);
    if (!output_name_acceptable(text, inputs)) return false;
    // The folder is tested with segment 0 only, as the segments are taken to share it.
    if (n == 0 && !folder_acceptable(text)) return false;
  }
  return true;
}

}  // namespace kestrova
