#include "damaged_stamps.h"

#include <fstream>
#include <iterator>

#include "ogg_granules.h"

namespace conversion_test {

namespace {

// A PES header's 33-bit time field (5 bytes).
int64_t pes_time(const uint8_t* p) {
  return (static_cast<int64_t>(p[0] >> 1) & 7) << 30 | static_cast<int64_t>(p[1]) << 22 |
         static_cast<int64_t>(p[2] >> 1) << 15 | static_cast<int64_t>(p[3]) << 7 | p[4] >> 1;
}

void set_pes_time(uint8_t* p, int64_t time) {
  time &= (INT64_C(1) << 33) - 1;
  p[0] = static_cast<uint8_t>((p[0] & 0xF1) | ((time >> 29) & 0x0E));
  p[1] = static_cast<uint8_t>(time >> 22);
  p[2] = static_cast<uint8_t>(((time >> 14) & 0xFE) | 1);
  p[3] = static_cast<uint8_t>(time >> 7);
  p[4] = static_cast<uint8_t>(((time << 1) & 0xFE) | 1);
}

uint32_t big_endian(const std::string& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

}  // namespace

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The audio PES headers of an MPEG-TS (their time fields).
std::vector<Stamp> audio_pes_stamps(const std::string& ts) {
  std::vector<Stamp> stamps;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const auto* packet = reinterpret_cast<const uint8_t*>(ts.data() + at);
    const int control = (packet[3] >> 4) & 3;
    if (packet[0] != 0x47 || !(packet[1] & 0x40) || !(control & 1)) continue;
    const size_t payload = 4 + ((control & 2) ? 1 + packet[4] : 0);
    if (payload + 19 > 188) continue;
    const uint8_t* pes = packet + payload;
    const bool audio = pes[0] == 0 && pes[1] == 0 && pes[2] == 1 && (pes[3] & 0xE0) == 0xC0;
    if (!audio || !(pes[7] & 0x80)) continue;
    stamps.push_back({at + payload + 9, pes_time(pes + 9)});
  }
  return stamps;
}

void shift_pes_stamp(std::string& ts, const Stamp& stamp, int64_t shift) {
  auto* times = reinterpret_cast<uint8_t*>(&ts[stamp.at]);
  const bool has_dts = (times[-2] & 0x40) != 0;
  set_pes_time(times, stamp.time + shift);
  if (has_dts) set_pes_time(times + 5, pes_time(times + 5) + shift);
}


// The AAC frame tags of an FLV: each one's time (ms) lies in 3 bytes and
// an extension byte above them, 4 bytes into its header.
std::vector<Stamp> audio_flv_stamps(const std::string& flv) {
  constexpr size_t kTagHeader = 11;
  constexpr int kAudioTag = 8, kRawAac = 1;
  std::vector<Stamp> stamps;
  if (flv.size() < 9) return stamps;
  // Every tag follows the size of the one before (4 bytes).
  for (size_t at = big_endian(flv, 5, 4) + 4; at + kTagHeader + 2 <= flv.size();) {
    const size_t size = big_endian(flv, at + 1, 3);
    const int64_t time = big_endian(flv, at + 4, 3) | big_endian(flv, at + 7, 1) << 24;
    if ((flv[at] & 0x1F) == kAudioTag && flv[at + kTagHeader + 1] == kRawAac) stamps.push_back({at + 4, time});
    at += kTagHeader + size + 4;
  }
  return stamps;
}

void shift_flv_stamp(std::string& flv, const Stamp& stamp, int64_t shift) {
  const auto time = static_cast<uint32_t>(stamp.time + shift);
  flv[stamp.at] = static_cast<char>(time >> 16);
  flv[stamp.at + 1] = static_cast<char>(time >> 8);
  flv[stamp.at + 2] = static_cast<char>(time);
  flv[stamp.at + 3] = static_cast<char>(time >> 24);
}

std::vector<Stamp> ogg_page_stamps(const std::string& ogg) {
  std::vector<Stamp> stamps;
  for (const auto& page : kestrova_test::media::page_granules(ogg, "damaged.ogg"))
    stamps.push_back({page.at, page.granule});
  return stamps;
}

void shift_ogg_stamp(std::string& ogg, const Stamp& stamp, int64_t shift) {
  kestrova_test::media::set_page_granule(ogg, stamp.at, stamp.time + shift);
}

// The Matroska clusters (ID 1F43B675, a size, then a checksum element
// BF 84 and the cluster's time element E7 in ms): each stamp lies at the
// checksum, which the rewrite gives up for room to write any time.
std::vector<Stamp> matroska_cluster_stamps(const std::string& mkv) {
  std::vector<Stamp> stamps;
  for (size_t at = mkv.find("\x1F\x43\xB6\x75"); at != std::string::npos; at = mkv.find("\x1F\x43\xB6\x75", at + 1)) {
    size_t element = at + 4;
    const auto size_byte = static_cast<uint8_t>(mkv[element]);
    element += static_cast<size_t>(__builtin_clz(static_cast<unsigned>(size_byte)) - 23);  // the size's length
    if (mkv.compare(element, 2, "\xBF\x84") != 0 || static_cast<uint8_t>(mkv[element + 6]) != 0xE7) continue;
    const int length = static_cast<uint8_t>(mkv[element + 7]) & 0x7F;
    stamps.push_back({element, static_cast<int64_t>(big_endian(mkv, element + 8, length))});
  }
  return stamps;
}

// Writes the cluster's time over its checksum and time elements: E7, a size
// of one byte, and the time in the bytes left.
void shift_cluster_stamp(std::string& mkv, const Stamp& stamp, int64_t shift) {
  const size_t room = 6 + 2 + (static_cast<uint8_t>(mkv[stamp.at + 7]) & 0x7F);
  const size_t length = room - 2;
  const auto time = static_cast<uint64_t>(stamp.time + shift);
  mkv[stamp.at] = '\xE7';
  mkv[stamp.at + 1] = static_cast<char>(0x80 | length);
  for (size_t i = 0; i < length; ++i) mkv[stamp.at + 2 + i] = static_cast<char>(time >> (8 * (length - 1 - i)));
}


}  // namespace conversion_test
