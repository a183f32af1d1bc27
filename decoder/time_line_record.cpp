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
constexpr uint32_t kVersion = 1;

class Writer {
 public:
  template <typename T>
  void put(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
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
    if (bytes_.size() < sizeof *value) return false;
    std::memcpy(value, bytes_.data(), sizeof *value);
    bytes_.remove_prefix(sizeof *value);
    return true;
  }
  size_t left() const { return bytes_.size(); }

 private:
  std::string_view bytes_;
};

bool in_reach(int64_t time) { return time_within_reach(time) != AV_NOPTS_VALUE; }

constexpr size_t kShiftBytes = 2 * sizeof(int64_t);

}  // namespace

std::string time_line_bytes(const TimeLine& line, const TimeLineInput& input) {
  Writer out;
  out.put<uint32_t>(kVersion);
  out.put<uint32_t>(static_cast<uint32_t>(input.stream_ids.size()));
  for (const int id : input.stream_ids) out.put<int32_t>(id);
  out.put<int64_t>(input.start);
  out.put<uint8_t>(line.closed_up ? 1 : 0);
  out.put<int64_t>(line.length);
  out.put<uint32_t>(static_cast<uint32_t>(line.streams.size()));
  for (const StreamShifts& stream : line.streams) {
    out.put<int32_t>(stream.id);
    out.put<int64_t>(stream.last_offset);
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
  uint32_t version = 0, ids = 0;
  if (!in.take(&version) || version != kVersion || !in.take(&ids) || ids != input.stream_ids.size())
    return std::nullopt;
  for (const int expected : input.stream_ids) {
    int32_t id = 0;
    if (!in.take(&id) || id != expected) return std::nullopt;
  }
  int64_t start = 0;
  if (!in.take(&start) || start != input.start) return std::nullopt;
  TimeLine line;
  uint8_t closed_up = 0;
  uint32_t streams = 0;
  if (!in.take(&closed_up) || closed_up > 1 || !in.take(&line.length) || !in.take(&streams)) return std::nullopt;
  line.closed_up = closed_up == 1;
  if (line.length < 0 || !in_reach(line.length) || streams > input.stream_ids.size()) return std::nullopt;
  for (uint32_t i = 0; i < streams; ++i) {
    StreamShifts stream;
    int32_t id = 0;
    uint64_t count = 0;
    if (!in.take(&id) || !in.take(&stream.last_offset) || !in.take(&count)) return std::nullopt;
    const bool in_use = std::find(input.stream_ids.begin(), input.stream_ids.end(), id) != input.stream_ids.end();
    const bool again = std::any_of(line.streams.begin(), line.streams.end(),
                                   [id](const StreamShifts& s) { return s.id == id; });
    if (!in_use || again || !in_reach(stream.last_offset) || count > in.left() / kShiftBytes) return std::nullopt;
    stream.id = id;
    stream.shifts.resize(count);
    int64_t last_pos = 0;
    for (TimeShift& shift : stream.shifts) {
      if (!in.take(&shift.pos) || !in.take(&shift.offset)) return std::nullopt;
      if (shift.pos < last_pos || shift.pos > input.file_size || !in_reach(shift.offset)) return std::nullopt;
      last_pos = shift.pos;
    }
    line.streams.push_back(std::move(stream));
  }
  if (in.left() != 0) return std::nullopt;
  return line;
}

}  // namespace zarnu
