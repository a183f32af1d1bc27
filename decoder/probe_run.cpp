// Probe mode: describes the input in the block's MediaInfo and writes one
// picture of it as a BMP thumbnail.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "decoder_state.h"
#include "picture_tools.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/owned.h"

namespace zarnu {

void deinterlace_frame(DecoderState& s, AVFrame* frame, std::vector<uint8_t>& storage) {
  // Progressive pictures are left as they are: the filter would only blur them.
  if (!s.deinterlace_on || !frame->interlaced_frame) return;
  uint8_t* planes[4];
  int steps[4];
  if (!deinterlace_picture(frame->data, frame->linesize, frame->format, frame->width, frame->height,
                           storage, planes, steps)) {
    log_warning("Deinterlacing failed\n");
    s.deinterlace_on = false;
    return;
  }
  for (int p = 0; p < 4; ++p) {
    frame->data[p] = planes[p];
    frame->linesize[p] = steps[p];
  }
}

namespace {

std::string thumbnail_path(const MediaInfo& info) {
  return std::string(info.thumbnail_path, bounded_length(info.thumbnail_path, sizeof info.thumbnail_path - 1));
}

// Opens the thumbnail file for writing; an empty descriptor (logged) when
// there is none to write.
kplat::Descriptor open_thumbnail_file(DecoderState& s) {
  const std::string path = thumbnail_path(s.block->media_info);
  // Only a regular file is replaced, never the input being probed nor a
  // file that a job of this or another process writes or reads; the new
  // file stays locked while it is written.
  kplat::FileIdentity thumbnail, input;
  const bool is_input = kplat::file_identity(path, &thumbnail) && kplat::file_identity(input_path(*s.block), &input) &&
                        thumbnail == input;
  errno = path.empty() ? ENOENT : is_input ? EEXIST : kplat::file_in_use(path) ? EBUSY : 0;
  kplat::Descriptor file(errno != 0 ? kplat::kNoHandle : kplat::file_create_output(path));
  if (!file) log_error("Faild(%d) to create file:%s\n", errno, path.c_str());
  return file;
}

// Writes the thumbnail; `pixels` holds height rows of `step` bytes. True
// when all of it was written; a thumbnail that cannot be written whole (a
// full disk, a file-size limit) is removed, so no cut-off picture is left
// under its name.
bool write_thumbnail_bmp(DecoderState& s, const kplat::Descriptor& file, const uint8_t* pixels, int step) {
  const DecoderVideoFormat& f = s.video_format;
  const auto header = bmp_header(f.out_width, f.out_height);
  bool written = kplat::file_write(file, header.data(), header.size());
  const size_t row = static_cast<size_t>(f.out_width) * 4;
  if (static_cast<size_t>(step) == row) {
    written = written && kplat::file_write(file, pixels, row * f.out_height);
  } else {
    for (int y = 0; written && y < f.out_height; ++y)
      written = kplat::file_write(file, pixels + static_cast<ptrdiff_t>(y) * step, row);
  }
  if (written) return true;
  const int error = errno;
  const std::string path = thumbnail_path(s.block->media_info);
  if (kplat::file_is_at(file, path)) unlink(path.c_str());
  log_error("Faild(%d) to write file:%s\n", error, path.c_str());
  return false;
}

void open_probe_video(DecoderState& s, AVStream* stream, AVCodecContext* decoder) {
  read_video_format(s, stream, decoder);
  const DecoderVideoFormat& f = s.video_format;
  MediaInfo& info = s.block->media_info;
  info.pixel_format = f.src_format;
  info.width = f.out_width;
  info.height = f.out_height;
  info.frame_rate_num = f.rate_num;
  info.frame_rate_den = f.rate_den;
  info.coded_width = f.src_width;
  info.coded_height = f.src_height;
  info.has_video = 1;
}

// Converts the picture to upright BGRA at the display size and writes it;
// true when the whole thumbnail was written.
bool write_thumbnail(DecoderState& s, AVFrame* frame) {
  const DecoderVideoFormat& f = s.video_format;
  BgraConverter converter;
  converter.set_output(f.out_width, f.out_height, f.turns);
  if (!converter.prepare(frame)) {
    log_error("Can't convert picture %d*%d format %d\n", f.src_width, f.src_height, f.src_format);
    return false;
  }
  // A file-size limit then fails the write instead of ending the probe
  // before it could remove the cut-off file.
  signal(SIGXFSZ, SIG_IGN);
  // The file before the picture work: a host that asks for no thumbnail (an
  // empty path) or a path that cannot be written costs no conversion.
  const kplat::Descriptor file = open_thumbnail_file(s);
  if (!file) return false;
  deinterlace_frame(s, frame, s.deinterlace_buffer);
  const int step = f.out_width * 4;
  std::vector<uint8_t> pixels(static_cast<size_t>(step) * f.out_height);
  converter.convert(frame, pixels.data(), step);
  return write_thumbnail_bmp(s, file, pixels.data(), step);
}

// Each decoded picture replaces the thumbnail; only the last one is
// converted and written, at the end of the run (the earlier ones would be
// overwritten unseen).
void probe_video_frame(DecoderState& s, AVFrame* frame) {
  DecoderVideoFormat& f = s.video_format;
  MediaInfo& info = s.block->media_info;
  if (frame->format != f.src_format) {
    log_error("Video Format Changed !!! %d-->%d\n", f.src_format, frame->format);
    f.src_format = frame->format;
    info.pixel_format = frame->format;
  }
  if (frame->width != f.src_width || frame->height != f.src_height) {
    log_error("Video Codec Size Changed !!! %d*%d-->%d*%d\n", f.src_width, f.src_height, frame->width,
              frame->height);
    f.src_width = frame->width;
    f.src_height = frame->height;
    info.coded_width = frame->width;
    info.coded_height = frame->height;
  }
  s.video_done = 1;
  if (f.src_width <= 0 || f.src_height <= 0) return;
  if (s.thumbnail_at != AV_NOPTS_VALUE) {
    const int64_t time = picture_time(s, frame);
    if (s.thumbnail_taken && (time == AV_NOPTS_VALUE || time > s.thumbnail_at)) return;
    s.thumbnail_taken = true;
  }
  if (!s.thumbnail_frame) s.thumbnail_frame = av_frame_alloc();
  if (!s.thumbnail_frame) return;
  av_frame_unref(s.thumbnail_frame);
  if (av_frame_ref(s.thumbnail_frame, frame) < 0) av_frame_free(&s.thumbnail_frame);
}

bool write_last_thumbnail(DecoderState& s) {
  if (!s.thumbnail_frame) return false;
  const bool written = write_thumbnail(s, s.thumbnail_frame);
  av_frame_free(&s.thumbnail_frame);
  return written;
}

void probe_video_seek(DecoderState& s, int64_t target, int64_t found) {
  video_sink_seek(s, target, found);
  s.thumbnail_at = target;
  s.thumbnail_taken = false;
}

void probe_video_eos(DecoderState& s) { s.video_done = 1; }
bool accept_always(DecoderState&) { return true; }
bool accept_never(DecoderState&) { return false; }
void no_frame(DecoderState&, AVFrame*) {}
void no_eos(DecoderState&) {}
void no_seek(DecoderState&, int64_t, int64_t) {}
void no_flush(DecoderState&) {}

void decode_until_video_done(DecoderState& s) {
  s.audio_done = 1;
  s.video_done = 0;
  while (!s.video_done) decode_step(s);
}

}  // namespace

int64_t longer_input_length(const DecoderState& s) {
  return std::max(input_length(s, s.video_input), input_length(s, s.audio_input));
}

// No index, no header stating the length, no times read at the end. The
// continuous timeline of a clock that jumps, or of a file mapped in part,
// gives its own length.
bool length_estimated(const DecoderState& s) {
  if (length_from_time_line(s)) return false;
  const AVFormatContext* longer =
      input_length(s, s.video_input) >= input_length(s, s.audio_input) ? s.video_input : s.audio_input;
  return input_length(s, longer) > 0 && longer->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

VideoSink probe_video_sink() {
  return VideoSink{open_probe_video, probe_video_frame, accept_always,
                   probe_video_eos,  probe_video_seek,  no_flush};
}

AudioSink probe_audio_sink() {
  return AudioSink{fill_audio_entry, no_frame, accept_never, no_eos, no_seek, no_flush};
}

void run_probe(DecoderState& s) {
  MediaInfo& info = s.block->media_info;
  // A file of one still picture has no length of its own. FFmpeg gives some
  // one (a frame at its default rate when the file is large enough for its
  // general picture reader, a GIF's one delay) and others none; none is
  // reported for all of them, so an item of a picture lasts the span its host
  // asks of it.
  int64_t duration = single_still_picture(s.video_input) ? 0 : longer_input_length(s);
  // A length FFmpeg took from the bit rate may be far from the file's end.
  // One too large to read through keeps the estimate, and the controller is
  // told so. A chained file plays its parts one after another.
  if (!s.parts.parts.empty()) {
    duration = s.parts.length;
  } else if (duration > 0 && length_estimated(s)) {
    duration = read_real_length(s, duration);
    if (duration == longer_input_length(s)) kestrova::shared_store(s.block->length_estimated, 1);
  }
  info.duration = duration;
  info.seekable = 1;
  int64_t position = s.block->start_time;
  if (position > duration - 1000000) position = 0;
  if (info.has_video == 1) decode_until_video_done(s);
  info.seekable = 1;
  info.seekable = seek_input(s, position, position) == 0 ? 1 : 0;
  if (info.has_video == 1) {
    decode_until_video_done(s);
    if (info.has_video == 0 && info.seekable == 0)
      info.seekable = seek_input(s, position, position) == 0 ? 1 : 0;
  }
  // The description names a thumbnail only when this run wrote all of it.
  if (!write_last_thumbnail(s)) std::memset(info.thumbnail_path, 0, sizeof info.thumbnail_path);
  info.probe_complete = 1;
  s.block->exit_status = 0;
}

}  // namespace zarnu
