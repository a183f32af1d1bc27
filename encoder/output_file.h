// The output file: a container written with libavformat, one video and/or
// one audio stream encoded with libavcodec. Pictures arrive as BGRA at the
// ring's picture size and are converted (and scaled when the encoded size
// differs) with libswscale, or with bgra_to_yuv420 when a yuv420p picture
// keeps its size, with the matrix and range of output_colour.h and the
// stream tagged with them; PCM arrives as interleaved signed 16-bit samples
// and is converted with libswresample to what the audio encoder takes.
//
// write_picture and write_pcm may run on two threads at once (one each);
// open and finish run alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "velto_options.h"

namespace velto {

class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the encoders and the file and writes the header. The streams are
  // those the options ask for (has_video, has_audio). On failure *error says
  // why and nothing more can be written.
  bool open(const VeltoOptions& options, std::string* error);
  // One picture of width x height BGRA pixels (rows of width * 4 bytes); its
  // time is the next frame period.
  bool write_picture(const uint8_t* bgra, std::string* error);
  // Any number of PCM bytes; a sample frame split between calls is kept.
  bool write_pcm(const uint8_t* data, size_t length, std::string* error);
  // Drains the encoders and writes the trailer.
  bool finish(std::string* error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velto
