/*
 * Damages a copy of some media bytes in a way that the seed alone decides. One random stream feeds
 * the whole run: it sets the number of damages, then the kind, place and value of each. The header
 * fields are searched for afresh before each damage, because the one before may have moved or cut
 * them. That search picks a container walker by the leading bytes, and the walker collects offsets
 * without touching the data. The order and number of draws are part of the result, so adding or
 * dropping one changes what existing seeds reproduce.
 */
#include "mutator.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

namespace fuzz {

// The state advances by an odd step modulo 2^64 and the mixing below can be undone, so no output
// repeats until all 2^64 states have been used.
uint64_t Rng::next() {
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// A bound of 0 returns before drawing, which avoids a division by zero and leaves the state where
// it was.
uint64_t Rng::below(uint64_t bound) { return bound == 0 ? 0 : next() % bound; }

// Multiplying by an odd number is one-to-one modulo 2^64, so two indexes of the same pass cannot
// get the same seed.
uint64_t input_seed(uint64_t pass_seed, uint64_t index) {
  Rng rng(pass_seed ^ (index * 0xd1b54a32d192ed03ull));
  return rng.next();
}

namespace {

// Once the list is full, later fields are dropped while the walk goes on, so the early part of a
// large file supplies the candidates.
constexpr size_t kMaxFields = 4000;
// Limits recursion, since damaged data can nest to any depth. Levels 0 to 12 are walked.
constexpr int kMaxDepth = 12;

// The caller checks the range first, and width is at most 8. The cast matters where char is
// signed: a byte 0xFF would otherwise set all the higher bits.
uint64_t be(const std::string& d, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = v << 8 | static_cast<uint8_t>(d[at + i]);
  return v;
}

// Starts from the last byte, so 10 01 00 00 (hex) reads as 0x110, or 272.
uint64_t le(const std::string& d, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(d[at + i]);
  return v;
}

// Subtracts instead of adding at + n, which could wrap for a huge offset. With 10 bytes, at 8 and
// n 4, the test is 4 <= 2 and fails.
bool has(const std::string& d, size_t at, size_t n) { return at <= d.size() && n <= d.size() - at; }

class Fields {
 public:
  explicit Fields(const std::string& data) : d(data) {}
  // Drops a field that does not lie wholly inside the data, so the walkers can name fixed offsets
  // without checking first. The limit is the end of the data, not of the enclosing box.
  void add(size_t offset, int width, HeaderField::Kind kind, std::string what) {
    if (out.size() < kMaxFields && has(d, offset, static_cast<size_t>(width)))
      out.push_back({offset, width, kind, std::move(what)});
  }
  // A reference, so the data must outlive this object.
  const std::string& d;
  std::vector<HeaderField> out;
};

// ---- MP4 / MOV boxes ----------------------------------------------------------
void mp4_boxes(Fields& f, size_t pos, size_t end, int depth);

void mp4_box_fields(Fields& f, const std::string& type, size_t body, size_t end, int depth) {
  static const std::set<std::string> containers = {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf",
                                                   "udta", "mvex", "moof", "traf", "mfra"};
  // These start with 4 bytes of version and flags, then the count at 4 and the entries from 8.
  static const std::set<std::string> counted = {"stts", "stss", "stsc", "stco", "co64", "ctts", "elst", "dref"};
  const std::string name = "mp4 " + type;
  if (containers.count(type)) return mp4_boxes(f, body, end, depth + 1);
  if (counted.count(type)) {
    f.add(body + 4, 4, HeaderField::BigEndian, name + " entry count");
    f.add(body + 8, 4, HeaderField::BigEndian, name + " first entry");
  }
  if (type == "stsz") {
    f.add(body + 4, 4, HeaderField::BigEndian, name + " sample size");
    f.add(body + 8, 4, HeaderField::BigEndian, name + " entry count");
    f.add(body + 12, 4, HeaderField::BigEndian, name + " first entry");
  }
  // Offsets of the version 0 layout: version and flags, then two 4-byte times, put the timescale
  // at 12.
  if (type == "mvhd" || type == "mdhd") {
    f.add(body + 12, 4, HeaderField::BigEndian, name + " timescale");
    f.add(body + 16, 4, HeaderField::BigEndian, name + " duration");
  }
  // Both are 16.16 fixed point, so a width of 96 reads as 96 * 65536 = 6291456.
  if (type == "tkhd") {
    f.add(body + 76, 4, HeaderField::BigEndian, name + " width");
    f.add(body + 80, 4, HeaderField::BigEndian, name + " height");
  }
  // The entries are boxes themselves, so the walk resumes after the flags and the count; this is
  // how avc1 and mp4a are reached.
  if (type == "stsd") {
    f.add(body + 4, 4, HeaderField::BigEndian, name + " entry count");
    mp4_boxes(f, body + 8, end, depth + 1);
  }
  // The fixed part of a video entry is 78 bytes long, and child boxes such as avcC follow it.
  if (type == "avc1" || type == "mp4v" || type == "hvc1") {
    f.add(body + 24, 2, HeaderField::BigEndian, name + " width");
    f.add(body + 26, 2, HeaderField::BigEndian, name + " height");
    mp4_boxes(f, body + 78, end, depth + 1);
  }
  if (type == "mp4a") {
    f.add(body + 16, 2, HeaderField::BigEndian, name + " channels");
    f.add(body + 18, 2, HeaderField::BigEndian, name + " sample size");
    f.add(body + 24, 4, HeaderField::BigEndian, name + " sample rate");
    mp4_boxes(f, body + 28, end, depth + 1);
  }
  if (type == "avcC") {
    f.add(body + 4, 1, HeaderField::BigEndian, name + " length size");
    f.add(body + 5, 1, HeaderField::BigEndian, name + " parameter set count");
    f.add(body + 6, 2, HeaderField::BigEndian, name + " parameter set length");
  }
  // Descriptor lengths take a varying number of bytes, so later positions are not fixed; the 20
  // bytes after version and flags are offered singly.
  if (type == "esds") {
    for (size_t i = 4; i < 24; ++i) f.add(body + i, 1, HeaderField::BigEndian, name + " descriptor byte");
  }
}

void mp4_boxes(Fields& f, size_t pos, size_t end, int depth) {
  const std::string& d = f.d;
  if (depth > kMaxDepth) return;
  end = std::min(end, d.size());
  while (pos + 8 <= end) {
    uint64_t size = be(d, pos, 4);
    const std::string type = d.substr(pos + 4, 4);
    f.add(pos, 4, HeaderField::BigEndian, "mp4 " + type + " size");
    size_t header = 8;
    // A size of 1 means that a 64-bit size follows the type, and 0 means that the box runs to the
    // end of its parent.
    if (size == 1) {
      if (!has(d, pos, 16)) return;
      f.add(pos + 8, 8, HeaderField::BigEndian, "mp4 " + type + " large size");
      size = be(d, pos + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = end - pos;
    }
    // A size below the header's could leave pos standing still or moving back into the header.
    // Fields found so far are kept.
    if (size < header || size > end - pos) return;
    mp4_box_fields(f, type, pos + header, pos + size, depth);
    pos += size;
  }
}

// ---- Matroska (EBML) --------------------------------------------------------------
int vint_width(uint8_t first, int most) {
  // The position of the first set bit gives the width: 0x81 gives 1, 0x1A (0001 1010) gives 4.
  // With no such bit among the first `most`, the result is 0 and the element walk stops.
  for (int w = 1; w <= most; ++w)
    if (first & (0x80 >> (w - 1))) return w;
  return 0;
}

void ebml_elements(Fields& f, size_t pos, size_t end, int depth) {
  static const std::set<uint64_t> masters = {0x1A45DFA3, 0x18538067, 0x114D9B74, 0x4DBB,   0x1549A966,
                                             0x1654AE6B, 0xAE,       0xE0,       0xE1,     0x1F43B675,
                                             0xA0,       0x1C53BB6B, 0xBB,       0xB7,     0x1254C367,
                                             0x7373,     0x67C8,     0x63C0,     0x6D80,   0x6240};
  static const std::set<uint64_t> numbers = {0xB0, 0xBA, 0x9F,   0x2AD7B1, 0xE7,     0xD7,     0x83,
                                             0x23E383, 0x6264, 0x42F7, 0x4489, 0x54B0, 0x54BA, 0xB3, 0xF7, 0xF1};
  const std::string& d = f.d;
  if (depth > kMaxDepth) return;
  end = std::min(end, d.size());
  while (pos < end) {
    const int id_width = vint_width(static_cast<uint8_t>(d[pos]), 4);
    // The extra byte guarantees that the first size byte can be read below.
    if (!id_width || !has(d, pos, id_width + 1)) return;
    // The id keeps its marker bits, as the ids in both tables do.
    const uint64_t id = be(d, pos, id_width);
    const size_t size_at = pos + id_width;
    const int size_width = vint_width(static_cast<uint8_t>(d[size_at]), 8);
    if (!size_width || !has(d, size_at, size_width)) return;
    char label[48];
    snprintf(label, sizeof label, "mkv %llx", static_cast<unsigned long long>(id));
    f.add(size_at, size_width, HeaderField::EbmlVint, std::string(label) + " size");
    // Clears the width marker: 0x84 becomes 4, and the two bytes 40 20 become 0x20, or 32.
    uint64_t size = be(d, size_at, size_width) & ((uint64_t{1} << (7 * size_width)) - 1);
    const size_t body = size_at + size_width;
    // All value bits set means an unknown size, so the element is taken to reach the end of its
    // parent. Later siblings are then walked as its children, one level deeper.
    const bool unknown = size == (uint64_t{1} << (7 * size_width)) - 1;
    if (unknown) size = end - std::min(end, body);
    // The first test must come first, or end - body would wrap.
    if (body > end || size > end - body) return;
    if (masters.count(id)) {
      ebml_elements(f, body, body + size, depth + 1);
    } else if (numbers.count(id) && size >= 1 && size <= 8) {
      // A block starts with the track number, a 2-byte time and a flags byte, at least 4 bytes in
      // all.
      f.add(body, static_cast<int>(size), HeaderField::BigEndian, std::string(label) + " value");
    } else if ((id == 0xA3 || id == 0xA1) && size >= 4) {
      const int track_width = vint_width(static_cast<uint8_t>(d[body]), 8);
      if (track_width) {
        f.add(body, track_width, HeaderField::EbmlVint, std::string(label) + " track");
        f.add(body + track_width, 2, HeaderField::BigEndian, std::string(label) + " time");
        f.add(body + track_width + 2, 1, HeaderField::BigEndian, std::string(label) + " flags");
      }
    }
    pos = body + size;
  }
}

// ---- RIFF (WAV, AVI) ------------------------------------------------------------
void riff_chunks(Fields& f, size_t pos, size_t end, int depth) {
  const std::string& d = f.d;
  if (depth > kMaxDepth) return;
  end = std::min(end, d.size());
  while (pos + 8 <= end) {
    const std::string id = d.substr(pos, 4);
    const uint64_t size = le(d, pos + 4, 4);
    const std::string name = "riff " + id;
    f.add(pos + 4, 4, HeaderField::LittleEndian, name + " size");
    const size_t body = pos + 8;
    // Clamped, so a chunk that claims too much still yields its fields; the walk stops only after
    // they are collected.
    const size_t body_end = size > end - body ? end : body + size;
    if (id == "RIFF" || id == "LIST") {
      // Skips the 4-byte form or list type, such as WAVE, that precedes the nested chunks.
      riff_chunks(f, body + 4, body_end, depth + 1);
    } else if (id == "fmt ") {
      const int widths[] = {2, 2, 4, 4, 2, 2};
      size_t at = body;
      for (int w : widths) {
        f.add(at, w, HeaderField::LittleEndian, name + " field");
        at += w;
      }
    } else if (id == "avih" || id == "strh" || id == "strf") {
      for (size_t at = body; at + 4 <= body_end && at < body + 64; at += 4)
        f.add(at, 4, HeaderField::LittleEndian, name + " word");
    } else if (id == "idx1") {
      for (size_t at = body; at + 16 <= body_end && at < body + 16 * 8; at += 16) {
        f.add(at + 8, 4, HeaderField::LittleEndian, name + " offset");
        f.add(at + 12, 4, HeaderField::LittleEndian, name + " length");
      }
    }
    if (size > end - body) return;
    // Chunks are padded to an even length: a size of 5 advances by 6.
    pos = body + size + (size & 1);
  }
}

// ---- MPEG-TS packets -------------------------------------------------------------
void ts_packets(Fields& f) {
  const std::string& d = f.d;
  for (size_t p = 0; p + 188 <= d.size() && p < 188 * 96; p += 188) {
    if (static_cast<uint8_t>(d[p]) != 0x47) continue;
    // The two bytes also hold three flag bits: 0x4011 is the payload start flag 0x4000 with pid
    // 0x11.
    f.add(p + 1, 2, HeaderField::BigEndian, "ts pid");
    f.add(p + 3, 1, HeaderField::BigEndian, "ts control");
    const uint8_t control = static_cast<uint8_t>(d[p + 3]);
    size_t payload = p + 4;
    if (control & 0x20) {
      f.add(p + 4, 1, HeaderField::BigEndian, "ts adaptation length");
      payload += 1 + static_cast<uint8_t>(d[p + 4]);
    }
    // Goes on only where a new unit starts, a payload is present and 12 bytes of it fit in the
    // packet.
    if (!(static_cast<uint8_t>(d[p + 1]) & 0x40) || !(control & 0x10) || payload + 12 > p + 188) continue;
    if (be(d, payload, 3) == 1) {
      f.add(payload + 4, 2, HeaderField::BigEndian, "pes length");
      f.add(payload + 8, 1, HeaderField::BigEndian, "pes header length");
    } else {
      // The first payload byte tells how many bytes to skip before the section; 0 puts it right
      // after that byte.
      const size_t section = payload + 1 + static_cast<uint8_t>(d[payload]);
      f.add(section + 1, 2, HeaderField::BigEndian, "psi section length");
      f.add(section + 8, 2, HeaderField::BigEndian, "psi first entry");
    }
  }
}

// ---- MP3 frames ------------------------------------------------------------------
void mp3_frames(Fields& f) {
  const std::string& d = f.d;
  size_t pos = 0;
  if (d.compare(0, 3, "ID3") == 0) {
    f.add(6, 4, HeaderField::BigEndian, "id3 size");
    // Skips just the tag header; the tag's body is scanned for frames like the rest.
    pos = 10;
  }
  for (int found = 0; pos + 4 <= d.size() && found < 24; ++pos) {
    if (static_cast<uint8_t>(d[pos]) == 0xFF && (static_cast<uint8_t>(d[pos + 1]) & 0xE0) == 0xE0) {
      f.add(pos, 4, HeaderField::BigEndian, "mp3 frame header");
      ++found;
      // With the loop's own step this moves 4 bytes, past the header. Frame lengths are not worked
      // out, so sound bytes that look like a sync also count.
      pos += 3;
    }
  }
}

// The largest value the field can hold: 16383 for a 2-byte EbmlVint, 65535 for other 2-byte kinds.
// Shifting by 64 is undefined, hence the separate case.
uint64_t all_ones(const HeaderField& field) {
  const int bits = field.kind == HeaderField::EbmlVint ? 7 * field.width : 8 * field.width;
  return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
}

// A value likely to hit a boundary of the code that reads the field.
uint64_t hostile_value(Rng& rng, uint64_t old, uint64_t max) {
  // Results may wrap or exceed the field, and the caller masks them: 0 - 1 becomes 65535 in a
  // 2-byte field. For that width, case 8 gives 32768.
  switch (rng.below(10)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return max;
    case 3: return old + 1;
    case 4: return old - 1;
    case 5: return old * 2;
    case 6: return old / 2;
    case 7: return old + 1 + rng.below(4096);
    case 8: return max / 2 + 1;  // the sign bit of a signed read
    default: return rng.next();
  }
}

// The length is 0 only when the data is empty.
struct Span {
  size_t at, length;
};

// A run of bytes, half the time inside the first 4 KiB where the headers are.
Span pick_span(Rng& rng, size_t size, size_t longest) {
  // The length is at most a quarter of the data and is cut at its end: with 100 bytes and longest
  // 16 it is 1 to 16, but 5 at offset 95.
  if (size == 0) return {0, 0};
  const size_t length = 1 + rng.below(std::min(longest, std::max<size_t>(1, size / 4)));
  const size_t region = rng.below(2) == 0 ? std::min<size_t>(size, 4096) : size;
  const size_t at = rng.below(region);
  return {at, std::min(length, size - at)};
}

std::string describe_span(const char* verb, const Span& s) {
  return std::string(verb) + " " + std::to_string(s.length) + " bytes at " + std::to_string(s.at);
}

std::string damage_once(std::string& d, Rng& rng) {
  const std::vector<HeaderField> fields = find_header_fields(d);
  // Header fields are where parsers trust the file most: favour them.
  const uint64_t kind = rng.below(fields.empty() ? 5 : 9);
  // Kinds 5 to 8 all take the default branch, so 4 draws in 9 hit a header field. With no fields
  // the draw stays below 5 and the empty list is not indexed.
  switch (kind) {
    case 0: {  // scattered bit flips
      if (d.empty()) return "no bits to flip";
      const int flips = 1 + static_cast<int>(rng.below(16));
      const size_t region = rng.below(2) == 0 ? std::min<size_t>(d.size(), 4096) : d.size();
      // Since C++17 the right side is evaluated first, so the bit is drawn before the position.
      // Two flips of the same bit cancel out.
      for (int i = 0; i < flips; ++i) d[rng.below(region)] ^= static_cast<char>(1u << rng.below(8));
      return "flip " + std::to_string(flips) + " bits in the first " + std::to_string(region) + " bytes";
    }
    case 1: {  // a run of bytes overwritten
      const Span s = pick_span(rng, d.size(), 16);
      const uint64_t fill = rng.below(3);
      for (size_t i = s.at; i < s.at + s.length; ++i)
        d[i] = static_cast<char>(fill == 0 ? 0 : fill == 1 ? 0xFF : rng.next());
      return describe_span("overwrite", s);
    }
    case 2: {  // truncation
      const size_t size = d.size();
      // The new size may be 0 or the old one, so later damages must cope with empty data.
      d.resize(rng.below(size + 1));
      return "truncate to " + std::to_string(d.size()) + " of " + std::to_string(size);
    }
    case 3: {  // a chunk duplicated elsewhere
      const Span s = pick_span(rng, d.size(), 8192);
      const size_t to = rng.below(d.size() + 1);
      // substr copies the chunk first, so the target may lie inside it; a target equal to the size
      // appends.
      d.insert(to, d.substr(s.at, s.length));
      return describe_span("duplicate", s) + " to " + std::to_string(to);
    }
    case 4: {  // a chunk removed
      const Span s = pick_span(rng, d.size(), 8192);
      d.erase(s.at, s.length);
      return describe_span("remove", s);
    }
    default: {  // a header field smashed
      const HeaderField& field = fields[rng.below(fields.size())];
      const uint64_t old = read_field(d, field);
      const uint64_t value = hostile_value(rng, old, all_ones(field)) & all_ones(field);
      write_field(d, field, value);
      return "set " + field.what + " at " + std::to_string(field.offset) + " from " + std::to_string(old) + " to " +
             std::to_string(value);
    }
  }
}

}  // namespace

// The MP3 test comes last because its 11 sync bits are the weakest sign. Damage to the leading
// bytes can leave the list empty or select another walker.
std::vector<HeaderField> find_header_fields(const std::string& data) {
  Fields f(data);
  static const std::set<std::string> mp4_first = {"ftyp", "moov", "mdat", "free", "wide", "skip"};
  if (data.size() >= 8 && mp4_first.count(data.substr(4, 4))) {
    mp4_boxes(f, 0, data.size(), 0);
  } else if (data.size() >= 4 && be(data, 0, 4) == 0x1A45DFA3) {
    ebml_elements(f, 0, data.size(), 0);
  } else if (data.compare(0, 4, "RIFF") == 0) {
    riff_chunks(f, 0, data.size(), 0);
  } else if (data.size() >= 189 && static_cast<uint8_t>(data[0]) == 0x47 && static_cast<uint8_t>(data[188]) == 0x47) {
    ts_packets(f);
  } else if (data.compare(0, 3, "ID3") == 0 || (data.size() >= 2 && static_cast<uint8_t>(data[0]) == 0xFF &&
                                                 (static_cast<uint8_t>(data[1]) & 0xE0) == 0xE0)) {
    mp3_frames(f);
  }
  return f.out;
}

// The range is not checked, so the field must come from this data or from data with the same
// layout.
uint64_t read_field(const std::string& data, const HeaderField& field) {
  switch (field.kind) {
    case HeaderField::LittleEndian: return le(data, field.offset, field.width);
    case HeaderField::EbmlVint: return be(data, field.offset, field.width) & all_ones(field);
    default: return be(data, field.offset, field.width);
  }
}

// Puts the width marker back so the field keeps its length: 5 in a 2-byte EbmlVint is stored as 40
// 05. Other kinds lose the bits that do not fit.
void write_field(std::string& data, const HeaderField& field, uint64_t value) {
  if (field.kind == HeaderField::EbmlVint) value = (value & all_ones(field)) | (uint64_t{1} << (7 * field.width));
  for (int i = 0; i < field.width; ++i) {
    const int shift = field.kind == HeaderField::LittleEndian ? 8 * i : 8 * (field.width - 1 - i);
    data[field.offset + i] = static_cast<char>(shift >= 64 ? 0 : value >> shift);
  }
}

std::string mutate(const std::string& data, uint64_t seed, std::string* description) {
  Rng rng(seed);
  // Rolls 0 to 5 give one damage, 6 to 8 two, and 9 three.
  const uint64_t roll = rng.below(10);
  const int damages = roll < 6 ? 1 : roll < 9 ? 2 : 3;
  std::string out = data;
  std::string told;
  for (int i = 0; i < damages; ++i) {
    if (i) told += "; ";
    told += damage_once(out, rng);
  }
  if (description) *description = told;
  return out;
}

}  // namespace fuzz
