// The real length of a file whose length FFmpeg only estimates from its
// bit rate: its packets are read to the end, without decoding, within a
// time budget and, where one is set, a size bound. A file that cannot be
// read through keeps the estimate; the decoder of an item then finds where
// it really ends (`estimate_kept`).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "decoder_state.h"
#include "packet_reader.h"
#include "time_math.h"

namespace zarnu {

namespace {

// The controller gives a probe a minute: half of it goes to the read, the
// rest to opening the file and its thumbnail. (1 GiB of ADTS sound reads in
// about 5 s from the cache; a slow disk or share reads much less.) A read
// asked to take longer still leaves the probe 10 s.
constexpr double DEFAULT_READ_SECONDS = 30;
constexpr double LONGEST_READ_SECONDS = 50;

// The bound of the read: seconds it may take and, when set (>= 0), the
// largest file it starts on. Both can be set in the environment, e.g. to
// keep a slow share from being read for half a minute per probe.
struct ReadBound {
  double seconds = DEFAULT_READ_SECONDS;
  int64_t bytes = -1;
};

ReadBound read_bound() {
  ReadBound bound;
  if (const char* text = std::getenv(LENGTH_READ_SECONDS_VARIABLE)) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end != text && *end == 0 && seconds >= 0) bound.seconds = std::min(seconds, LONGEST_READ_SECONDS);
  }
  if (const char* text = std::getenv(LENGTH_READ_BYTES_VARIABLE)) {
    char* end = nullptr;
    const long long bytes = std::strtoll(text, &end, 10);
    if (end != text && *end == 0 && bytes >= 0) bound.bytes = bytes;
  }
  return bound;
}

// FFmpeg asks this before each read from the file: the read stops once the
// budget is spent.
struct ReadBudget {
  std::chrono::steady_clock::time_point deadline;
  bool spent = false;
};

int budget_spent(void* opaque) {
  auto* budget = static_cast<ReadBudget*>(opaque);
  if (!budget->spent && std::chrono::steady_clock::now() >= budget->deadline) budget->spent = true;
  return budget->spent ? 1 : 0;
}

// The end of the latest packet read in microseconds of the file's own
// times; AV_NOPTS_VALUE when no packet has a time.
int64_t last_packet_end(PacketReader& reader) {
  int64_t end = AV_NOPTS_VALUE;
  while (const AVPacket* packet = reader.next()) {
    const AVStream* stream = reader.input()->streams[packet->stream_index];
    const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    // A cover picture's one packet says nothing of the length.
    if (time != AV_NOPTS_VALUE && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      // A damaged file's times may lie near the ends of the range: one
      // beyond reach says nothing of the length.
      const int64_t packet_end = time_within_reach(
          to_microseconds(time_sum(time, std::max<int64_t>(packet->duration, 0)), stream->time_base));
      if (packet_end != AV_NOPTS_VALUE && (end == AV_NOPTS_VALUE || packet_end > end)) end = packet_end;
    }
  }
  return end;
}

}  // namespace

int64_t read_real_length(const DecoderState& s, int64_t estimate) {
  const std::string path = input_path(*s.block);
  const ReadBound bound = read_bound();
  ReadBudget budget{std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(bound.seconds))};
  AVFormatContext* context = avformat_alloc_context();
  if (!context) return estimate;
  context->interrupt_callback = AVIOInterruptCB{budget_spent, &budget};
  int64_t length = estimate;
  if (open_local_file(&context, path) >= 0) {
    const int64_t size = context->pb ? avio_size(context->pb) : -1;
    if (size < 0 || (bound.bytes >= 0 && size > bound.bytes)) {
      log_warning("%s: its length %.2f s is estimated from the bit rate; the file is too large to read through "
                  "(%lld bytes), so an item of it ends where the file really does\n",
                  path.c_str(), static_cast<double>(estimate) / 1e6, static_cast<long long>(size));
    } else if (avformat_find_stream_info(context, nullptr) >= 0) {
      PacketReader reader(s, context);  // closes the input
      context = nullptr;
      const int64_t end = last_packet_end(reader);
      const int64_t read = time_difference(end, s.file_start_time);
      if (!budget.spent && read != AV_NOPTS_VALUE && read > 0) length = read;
    }
    avformat_close_input(&context);
  }
  if (budget.spent)
    log_warning("%s: its length %.2f s is estimated from the bit rate; the file could not be read through within "
                "%g s, so an item of it ends where the file really does\n",
                path.c_str(), static_cast<double>(estimate) / 1e6, bound.seconds);
  return length;
}

bool estimate_kept(const DecoderState& s) {
  const int64_t estimate = s.block->media_info.duration;
  return estimate > 0 && length_estimated(s) && estimate == longer_input_length(s);
}

}  // namespace zarnu
