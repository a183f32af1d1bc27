// Deterministic damage to media files: the same seed and input always give
// the same bytes, so a failing input is replayed from its seed alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// splitmix64: small, fast, and the same on every platform and library
// (the standard distributions are not).
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next();
  // Uniform in [0, bound); 0 when bound is 0.
  uint64_t below(uint64_t bound);

 private:
  uint64_t state_;
};

// Seed of input `index` of a pass started from `pass_seed`.
uint64_t input_seed(uint64_t pass_seed, uint64_t index);

// A number field of a container header: where it is and how it is written.
struct HeaderField {
  enum Kind { BigEndian, LittleEndian, EbmlVint };
  size_t offset;
  int width;  // bytes
  Kind kind;
  std::string what;  // e.g. "mp4 stsz entry count"
};

// The header fields found in an MP4/MOV, Matroska, RIFF (WAV, AVI),
// MPEG-TS or MP3 file; empty for other data.
std::vector<HeaderField> find_header_fields(const std::string& data);

uint64_t read_field(const std::string& data, const HeaderField& field);
void write_field(std::string& data, const HeaderField& field, uint64_t value);

// Applies one to three damages chosen by `seed`; `description` tells which,
// for the failure report.
std::string mutate(const std::string& data, uint64_t seed, std::string* description);

}  // namespace fuzz
