// The real length of a file whose length FFmpeg only estimates from its
// bit rate: its packets are read to the end, without decoding.
#include <algorithm>
#include <string>

#include "decoder_state.h"
#include "packet_reader.h"
#include "time_math.h"

namespace zarnu {

namespace {

// Past this size the read could keep a probe too long on a slow disk (the
// controller gives a probe a minute); such a file keeps the estimate.
constexpr int64_t LONGEST_FILE_READ = int64_t{1} << 30;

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
  AVFormatContext* context = nullptr;
  if (open_local_file(&context, path) < 0) return estimate;
  PacketReader reader(s, context);
  int64_t length = estimate;
  const int64_t size = reader.size();
  if (size < 0 || size > LONGEST_FILE_READ) {
    log_warning("%s: its length %.2f s is estimated from the bit rate; the file is too large to read through\n",
                path.c_str(), static_cast<double>(estimate) / 1e6);
  } else if (reader.ready() && avformat_find_stream_info(context, nullptr) >= 0) {
    const int64_t end = last_packet_end(reader);
    const int64_t read = time_difference(end, s.file_start_time);
    if (read != AV_NOPTS_VALUE && read > 0) length = read;
  }
  return length;
}

}  // namespace zarnu
