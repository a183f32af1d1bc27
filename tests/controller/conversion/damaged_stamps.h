// Times stamped in a media file's bytes, found and rewritten the way a
// damaged recording has them: the audio packets' times of an MPEG-TS (PES
// headers) or an FLV (tags), an Ogg page's granule, a Matroska cluster's
// time (which places every block in it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace conversion_test {

// A time stamped on an audio packet in a file's bytes: where its field
// lies, and the time in the container's ticks.
struct Stamp {
  size_t at;
  int64_t time;
};

std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);

std::vector<Stamp> audio_pes_stamps(const std::string& ts);
// Moves a PES header's presentation time, and its decoding time if it has one.
void shift_pes_stamp(std::string& ts, const Stamp& stamp, int64_t shift);

// The AAC frame tags of an FLV, in ms.
std::vector<Stamp> audio_flv_stamps(const std::string& flv);
void shift_flv_stamp(std::string& flv, const Stamp& stamp, int64_t shift);

// The Ogg pages that end a packet: a page's granule places the packets of
// the page after it, in samples.
std::vector<Stamp> ogg_page_stamps(const std::string& ogg);
void shift_ogg_stamp(std::string& ogg, const Stamp& stamp, int64_t shift);

// The Matroska clusters that FFmpeg writes with a checksum, in ms; a
// cluster's time may be set to any 64-bit value.
std::vector<Stamp> matroska_cluster_stamps(const std::string& mkv);
void shift_cluster_stamp(std::string& mkv, const Stamp& stamp, int64_t shift);

}  // namespace conversion_test
