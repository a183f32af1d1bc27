/*
 * Turns a TimeLine into a flat run of bytes and back. Writing and reading go through the same
 * fields in the same order and widths, so a change to one side needs the same change to the other.
 * Reading gives up at the first value that is missing or out of bounds, and the caller then gets
 * no map rather than part of one.
 */
#include "time_line_record.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

extern "C" {
#include <libavutil/avutil.h>
}

#include "time_math.h"

namespace zarnu {

namespace {

// Raised whenever the fields kept change, so older bytes count as none.
constexpr uint32_t RECORD_VERSION = 2;

class Writer {
 public:
  template <typename T>
  void put(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    // The value's bytes go in as they lie in memory, in the machine's own byte order; putting each
    // field singly keeps struct padding out.
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  std::string bytes() && { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Reads values in order; false for one past the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  bool take(T* value) {
    // A value that does not fit leaves both the target and the remaining bytes untouched.
    if (bytes_.size() < sizeof *value) return false;
    std::memcpy(value, bytes_.data(), sizeof *value);
    bytes_.remove_prefix(sizeof *value);
    return true;
  }
  size_t left() const { return bytes_.size(); }

 private:
  std::string_view bytes_;
};

// AV_NOPTS_VALUE is the lowest 64-bit value, so an unknown time is out of reach too; fields that
// may be unknown need the next check instead.
bool in_reach(int64_t time) { return time_within_reach(time) != AV_NOPTS_VALUE; }
bool unknown_or_in_reach(int64_t time) { return time == AV_NOPTS_VALUE || in_reach(time); }
// The size itself counts as inside: a file of 500 bytes read to its end has mapped 500.
bool within_file(int64_t pos, const TimeLineInput& input) { return pos >= 0 && pos <= input.file_size; }

constexpr size_t SHIFT_BYTES = 2 * sizeof(int64_t);
// The least a stream takes: its id, two values and its count of shifts.
constexpr size_t STREAM_BYTES = sizeof(int32_t) + 3 * sizeof(int64_t);

}  // namespace

std::string time_line_bytes(const TimeLine& line, const TimeLineInput&) {
  Writer out;
  out.put<uint32_t>(RECORD_VERSION);
  out.put<uint8_t>(line.closed_up ? 1 : 0);
  out.put<uint8_t>(line.whole ? 1 : 0);
  out.put<int64_t>(line.continuous_end);
  out.put<int64_t>(line.mapped_bytes);
  out.put<uint32_t>(static_cast<uint32_t>(line.streams.size()));
  for (const StreamShifts& stream : line.streams) {
    out.put<int32_t>(stream.id);
    out.put<int64_t>(stream.mapped_to);
    out.put<int64_t>(stream.continuous_start);
    out.put<uint64_t>(stream.shifts.size());
    for (const TimeShift& shift : stream.shifts) {
      out.put<int64_t>(shift.pos);
      out.put<int64_t>(shift.offset);
    }
  }
  return std::move(out).bytes();
}

std::optional<TimeLine> time_line_from_bytes(std::string_view bytes, const TimeLineInput& input) {
  Reader in(bytes);
  uint32_t version = 0;
  if (!in.take(&version) || version != RECORD_VERSION) return std::nullopt;
  TimeLine line;
  uint8_t closed_up = 0, whole = 0;
  uint32_t streams = 0;
  if (!in.take(&closed_up) || closed_up > 1 || !in.take(&whole) || whole > 1 || !in.take(&line.continuous_end) ||
      !in.take(&line.mapped_bytes) || !in.take(&streams))
    return std::nullopt;
  line.closed_up = closed_up == 1;
  line.whole = whole == 1;
  // The count is held against the bytes left before the loop trusts it: 60 bytes hold at most 2
  // streams of 28. Dividing avoids the overflow a product could have.
  if (!unknown_or_in_reach(line.continuous_end) || !within_file(line.mapped_bytes, input) ||
      streams > in.left() / STREAM_BYTES)
    return std::nullopt;
  for (uint32_t i = 0; i < streams; ++i) {
    StreamShifts stream;
    int32_t id = 0;
    uint64_t count = 0;
    if (!in.take(&id) || !in.take(&stream.mapped_to) || !in.take(&stream.continuous_start) || !in.take(&count))
      return std::nullopt;
    const bool again = std::any_of(line.streams.begin(), line.streams.end(),
                                   [id](const StreamShifts& s) { return s.id == id; });
    // -1 stands for a stream with nothing mapped yet. The count of shifts is bounded before the
    // resize below, so a damaged one cannot ask for huge memory.
    if (again || (stream.mapped_to != -1 && !within_file(stream.mapped_to, input)) ||
        !unknown_or_in_reach(stream.continuous_start) || count > in.left() / SHIFT_BYTES)
      return std::nullopt;
    stream.id = id;
    stream.shifts.resize(count);
    int64_t last_pos = 0;
    for (TimeShift& shift : stream.shifts) {
      if (!in.take(&shift.pos) || !in.take(&shift.offset)) return std::nullopt;
      // Equal positions pass, a step back does not: 100, 100, 250 is accepted, 100, 90 refused. An
      // offset must be known.
      if (shift.pos < last_pos || !within_file(shift.pos, input) || !in_reach(shift.offset)) return std::nullopt;
      last_pos = shift.pos;
    }
    line.streams.push_back(std::move(stream));
  }
  // Bytes left over mean the record is not one written here.
  if (in.left() != 0) return std::nullopt;
  return line;
}

}  // namespace zarnu
