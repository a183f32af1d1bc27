#include "sequence_records.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "image_sequence.h"
#include "kernel/kernel.h"
#include "log.h"

namespace kestrova {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordEnding = ".rec";

// A record is its fields, each ended by a NUL (no path holds one): the first
// number, the count, the pattern's conversion, the text after it, and the
// text before it as given and with its folder resolved ("" when the number
// lies in a folder's name or the resolved folder is too long to keep).
struct Record {
  int64_t first = 0;
  int64_t count = 0;
  std::string conversion;
  std::string after;
  std::string before;
  std::string resolved_before;
};

// The largest record a publisher writes: two numbers, three texts of a name
// pattern and a resolved folder's text, each with its NUL.
constexpr size_t kNumberBytes = 21;  // more than "-9223372036854775808"
constexpr size_t kRecordBytesMax = 2 * kNumberBytes + 3 * PICTURE_NAME_BYTES + SEQUENCE_RECORD_RESOLVED_MAX;

// A number exactly as a publisher writes it: decimal, no sign but '-', no
// leading zero, no space.
bool read_number(const std::string& text, int64_t* number) {
  if (text.empty() || text.size() >= kNumberBytes) return false;
  char* stop = nullptr;
  errno = 0;
  *number = std::strtoll(text.c_str(), &stop, 10);
  return errno == 0 && *stop == 0 && std::to_string(*number) == text;
}

// The conversion alone: one integer conversion as a valid name pattern
// holds it, with no text around it.
bool sole_conversion(const std::string& conversion) {
  std::string before, found, after;
  return conversion.size() < PICTURE_NAME_BYTES && split_picture_name_pattern(conversion, &before, &found, &after) &&
         before.empty() && after.empty() && found == conversion;
}

// The record in `bytes` when it is one as a publisher writes it: anything
// else (another process's damaged or hostile file) names no picture.
bool parse_record(const std::string& bytes, Record* record) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; fields.size() < 7 && (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    fields.push_back(bytes.substr(start, end - start));
  if (fields.size() != 6 || start != bytes.size()) return false;
  Record& r = *record;
  r.conversion = fields[2];
  r.after = fields[3];
  r.before = fields[4];
  r.resolved_before = fields[5];
  // The pictures of a sequence are numbered within int32 from the first on.
  return read_number(fields[0], &r.first) && read_number(fields[1], &r.count) && r.first >= INT32_MIN &&
         r.first <= INT32_MAX && r.count >= 1 && r.count <= int64_t{INT32_MAX} - r.first + 1 &&
         sole_conversion(r.conversion) && !r.before.empty() && r.before.size() < PICTURE_NAME_BYTES &&
         r.after.size() < PICTURE_NAME_BYTES && r.resolved_before.size() < SEQUENCE_RECORD_RESOLVED_MAX;
}

// The records of the sequences that run now. One whose lock was found free
// is stale and removed; one whose lock cannot be tested (no descriptor left,
// say) is left for a later check.
std::vector<Record> running_records() {
  std::vector<Record> records;
  const std::string folder = sequence_records_folder(false);
  if (folder.empty()) return records;
  std::error_code error;
  std::string bytes;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string path = it->path().string();
    if (!path.ends_with(kRecordEnding)) continue;  // one still being made
    Record record;
    if (kplat::read_held_file(path, kRecordBytesMax, true, &bytes) == kplat::HeldFile::kHeld &&
        parse_record(bytes, &record))
      records.push_back(std::move(record));
  }
  return records;
}

bool record_names(const Record& record, const std::string& name) {
  for (const std::string* before : {&record.before, &record.resolved_before}) {
    int32_t number = 0;
    if (!before->empty() && picture_number_in_name(name, *before, record.conversion, record.after, &number) &&
        number >= record.first && number - record.first < record.count)
      return true;
  }
  return false;
}

}  // namespace

std::string sequence_records_folder(bool make) {
  const std::string cache = kplat::cache_folder();
  if (cache.empty()) return {};
  const std::string folder = cache + "/sequences";
  return !make || kplat::make_directories(folder) ? folder : std::string();
}

bool SequenceRecord::publish(const std::string& pattern, int32_t first, int64_t count) {
  withdraw();
  Record record;
  if (!split_picture_name_pattern(pattern, &record.before, &record.conversion, &record.after)) return false;
  // Another name of the pictures' folder (through a link) is known too.
  const size_t slash = record.before.rfind('/');
  if (record.after.find('/') == std::string::npos && slash != std::string::npos) {
    std::string resolved = kplat::canonical_path(record.before.substr(0, slash + 1) + ".");
    // A folder too long to record is known by its given name only.
    if (!resolved.empty() && resolved.size() + record.before.size() < SEQUENCE_RECORD_RESOLVED_MAX) {
      if (resolved.back() != '/') resolved += '/';
      record.resolved_before = resolved + record.before.substr(slash + 1);
    }
  }
  const std::string folder = sequence_records_folder(true);
  static std::atomic<uint32_t> made{0};
  const std::string name = folder + "/sequence-" + std::to_string(kplat::current_process_id()) + "-" +
                           std::to_string(made.fetch_add(1));
  // Locked before it takes its name: a record without a lock is stale. The
  // name is this process's alone; one left by an ended process of the same
  // id goes first.
  const std::string making = name + ".new";
  std::error_code error;
  if (!folder.empty()) fs::remove(making, error);
  kplat::Descriptor lock(folder.empty() ? kplat::kNoHandle : kplat::file_lock_exclusive(making));
  std::string bytes;
  for (const std::string& field : {std::to_string(first), std::to_string(count), record.conversion, record.after,
                                   record.before, record.resolved_before})
    bytes += field + '\0';
  const bool written = lock && kplat::file_write(lock, bytes.data(), bytes.size());
  if (written) fs::rename(making, name + kRecordEnding, error);
  if (!written || error) {
    log_write(3, "Picture sequence %s: no record of it can be made in %s; only the pictures it holds are kept\n",
              pattern.c_str(), folder.empty() ? "the cache folder" : folder.c_str());
    if (lock) fs::remove(making, error);
    return false;
  }
  path_ = name + kRecordEnding;
  lock_ = std::move(lock);
  return true;
}

void SequenceRecord::withdraw() {
  if (path_.empty()) return;
  // Removed before its lock goes, so it is never seen stale.
  std::error_code ignored;
  fs::remove(path_, ignored);
  path_.clear();
  lock_.reset();
}

bool running_sequence_reads(const std::string& path) {
  const std::vector<Record> records = running_records();
  if (records.empty()) return false;
  const std::string absolute = kplat::absolute_path(path);
  const std::string resolved = kplat::canonical_path(absolute);
  for (const Record& record : records)
    if (record_names(record, absolute) || (!resolved.empty() && record_names(record, resolved))) return true;
  return false;
}

}  // namespace kestrova
