/*
 * Turns BGRA pictures and S16 PCM into encoded packets and writes them to one container file.
 * Opening sets up the container, the encoders with their converters, then the file and its header.
 * A picture is converted and encoded at once, while PCM passes through the resampler into a FIFO
 * that is cut into encoder frames. Both paths end in State::encode, where a mutex guards the muxer
 * they share; the rest of the video and audio state is separate, so one thread can feed each.
 * Finishing drains both encoders before the trailer and then checks the flush.
 */
#include "output_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "bgra_to_yuv420.h"
#include "codec_choice.h"
#include "output_colour.h"
#include "kernel/kernel.h"
#include "kernel/owned.h"

namespace velto {
namespace {

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Returns false so that a caller can store the message and leave in one statement.
bool fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

bool fail(std::string* error, const std::string& what, int code) { return fail(error, what + ": " + av_error_text(code)); }

// With no list to choose from, raw video stays BGRA and other codecs get 4:2:0. A list without
// either 4:2:0 form gives the entry FFmpeg rates closest to BGRA, with loss of alpha not counted.
AVPixelFormat choose_pixel_format(const AVCodec* codec) {
  if (!codec->pix_fmts) return codec->id == AV_CODEC_ID_RAWVIDEO ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
  // 4:2:0, what every player takes; full range (J) when the codec lists
  // that first, as JPEG codecs do, which refuse limited range.
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == AV_PIX_FMT_YUV420P || *f == AV_PIX_FMT_YUVJ420P) return *f;
  return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGRA, 0, nullptr);
}

// S16 is preferred because the PCM arrives in it; otherwise the codec's first format is used and
// the resampler converts the samples.
AVSampleFormat choose_sample_format(const AVCodec* codec) {
  if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) return *f;
  return codec->sample_fmts[0];
}

// Takes the listed rate nearest to the wanted one; the list ends with 0. For 44100 against 48000
// and 32000 the distances are 3900 and 12100, so 48000 wins. On a tie the earlier entry stays.
int choose_sample_rate(const AVCodec* codec, int wanted) {
  if (!codec->supported_samplerates) return wanted;
  int best = codec->supported_samplerates[0];
  for (const int* r = codec->supported_samplerates; *r; ++r)
    if (std::abs(*r - wanted) < std::abs(best - wanted)) best = *r;
  return best;
}

// An encoder found by name, or the format's default for the stream type.
const AVCodec* choose_encoder(const std::string& name, AVMediaType type, const AVFormatContext* format,
                              std::string* error) {
  const char* kind = type == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
  if (!name.empty()) {
    const AVCodec* codec = find_encoder(name, type);
    if (!codec) *error = std::string("unknown ") + kind + " codec \"" + name + "\"";
    return codec;
  }
  // Without a name the container decides: FFmpeg guesses from the format and the file name, and
  // AV_CODEC_ID_NONE means it has nothing for this stream type.
  const AVCodecID id = av_guess_codec(format->oformat, nullptr, format->url, nullptr, type);
  const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
  if (!codec)
    *error = std::string("format \"") + format->oformat->name + "\" has no default " + kind + " encoder";
  return codec;
}

// The container writes through these into the output file's descriptor, so
// the file written is the one created, whatever its name comes to hold.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using PacketBytes = const uint8_t*;
#else
using PacketBytes = uint8_t*;  // the writer's bytes were not yet const
#endif

// Reports either the whole length or an error. EIO stands in when errno is 0, because AVERROR(0)
// is 0 and would not read as a failure.
int write_to_file(void* opaque, PacketBytes data, int length) {
  const kplat::Handle file = *static_cast<kplat::Handle*>(opaque);
  return kplat::file_write(file, data, static_cast<size_t>(length)) ? length : AVERROR(errno ? errno : EIO);
}

int64_t seek_in_file(void* opaque, int64_t offset, int whence) {
  const kplat::Handle file = *static_cast<kplat::Handle*>(opaque);
  // This asks for the file's size and must not move the writing position, so the offset is saved,
  // the end is sought and the offset is put back.
  if (whence == AVSEEK_SIZE) {
    const off_t here = lseek(file, 0, SEEK_CUR);
    const off_t end = lseek(file, 0, SEEK_END);
    if (here < 0 || end < 0 || lseek(file, here, SEEK_SET) < 0) return AVERROR(errno);
    return end;
  }
  // AVSEEK_FORCE is a flag FFmpeg may add to whence; lseek does not know it, so it is masked out.
  const off_t at = lseek(file, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

std::string create_failure(const std::string& path, int error) {
  const std::string why = error == EBUSY    ? "another conversion writes it"
                          : error == ELOOP  ? "it is a link"
                          : error == EISDIR ? "it is a directory"
                          : error == EEXIST ? "it is not a regular file"
                                            : std::strerror(error);
  return "cannot create \"" + path + "\": " + why;
}

constexpr int kOutputBufferBytes = 1 << 16;

}  // namespace

// Owns what an output has opened so far. The pointers start null and the destructor accepts null
// ones, so an open that fails halfway needs no cleanup of its own.
struct OutputFile::State {
  AVFormatContext* format = nullptr;
  std::string path;
  kplat::Descriptor file;  // created by this writer, locked while open
  // The container's I/O context keeps the address of this member, so it must stay in place as long
  // as format->pb exists.
  kplat::Handle file_number = kplat::kNoHandle;  // what the container's writer reads
  // Held around the muxer's packet writes, since the picture and PCM threads share format.
  std::mutex mux_lock;
  // Set once the header is out; finish refuses to drain or write a trailer without it.
  bool header_written = false;
  AVPacket* video_packet = nullptr;
  AVPacket* audio_packet = nullptr;

  AVCodecContext* video = nullptr;
  AVStream* video_stream = nullptr;
  SwsContext* scaler = nullptr;
  bool direct_colour = false;  // same size, yuv420p: bgra_to_yuv420 instead of the scaler
  YuvMatrix matrix = YuvMatrix::bt601;
  AVFrame* picture = nullptr;
  int source_width = 0;
  int source_height = 0;
  // Time of the next picture in encoder time base units, which are frame periods.
  int64_t next_picture = 0;

  AVCodecContext* audio = nullptr;
  AVStream* audio_stream = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* sound = nullptr;  // one encoder frame of samples, reused
  int frame_samples = 0;
  size_t sample_frame_bytes = 0;  // one S16 sample of every input channel
  // Holds fewer than sample_frame_bytes bytes between successful calls.
  std::vector<uint8_t> carry;     // part of a sample frame from the last call
  // Scratch space for convert_pcm, kept between calls so that its memory is reused.
  std::vector<uint8_t> converted;
  // Counted at the encoder's sample rate, not at the input's.
  int64_t next_sample = 0;

  ~State() {
    // Must come before the container is freed, because it reaches the I/O context through format.
    // The descriptor is a member and closes after this body, so the last flush still has an open
    // file.
    close_output();
    avformat_free_context(format);
    av_packet_free(&video_packet);
    av_packet_free(&audio_packet);
    avcodec_free_context(&video);
    sws_freeContext(scaler);
    av_frame_free(&picture);
    avcodec_free_context(&audio);
    swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
    av_frame_free(&sound);
  }

  // Flushes the container's writer and frees it (the file stays open): 0,
  // or the first write error.
  int close_output() {
    // There is no pb before open_file or after an earlier close, so the destructor may call this
    // again after finish.
    if (!format || !format->pb) return 0;
    avio_flush(format->pb);
    // Read before the context that holds it is freed.
    const int result = format->pb->error;
    // The buffer is freed through pb, not through the pointer first allocated, because libavformat
    // may have replaced it; avio_context_free does not release it.
    av_freep(&format->pb->buffer);
    avio_context_free(&format->pb);
    return result;
  }

  bool open_file(std::string* error);
  bool open_video(const VeltoOptions& o, const EncodeSize& target, std::string* error);
  bool open_audio(const VeltoOptions& o, const EncodeSize& target, std::string* error);
  bool encode(AVCodecContext* codec, AVStream* stream, AVPacket* packet, const AVFrame* frame, std::string* error);
  bool convert_pcm(const uint8_t* data, int samples, std::string* error);
  bool encode_fifo(int samples, std::string* error);
};

// The output is a new file: whatever the name held is unlinked, never
// truncated or written through, so a link there cannot send the output into
// another file (an input, say), and a file another conversion is writing is
// left to it.
bool OutputFile::State::open_file(std::string* error) {
  file = kplat::Descriptor(kplat::file_create_output(path));
  if (!file) return fail(error, create_failure(path, errno));
  file_number = file;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kOutputBufferBytes));
  if (buffer)
    format->pb = avio_alloc_context(buffer, kOutputBufferBytes, 1, &file_number, nullptr, write_to_file, seek_in_file);
  // pb is null when either allocation failed, and av_free accepts a null buffer. After success the
  // buffer belongs to pb and close_output frees it.
  if (!format->pb) {
    av_free(buffer);
    return fail(error, "out of memory");
  }
  return true;
}

// Settings go into the codec context before avcodec_open2, the stream copies them after it, and
// the picture conversion is built last from the size and format settled on.
bool OutputFile::State::open_video(const VeltoOptions& o, const EncodeSize& target, std::string* error) {
  if (o.width <= 0 || o.height <= 0) return fail(error, "no picture size for the video stream");
  if (o.period_num <= 0 || o.period_den <= 0) return fail(error, "no frame period for the video stream");
  const AVCodec* codec = choose_encoder(o.video_codec, AVMEDIA_TYPE_VIDEO, format, error);
  if (!codec) return false;
  // Just 0 means a definite no. A negative answer means FFmpeg cannot tell, and the attempt goes
  // on.
  if (avformat_query_codec(format->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0)
    return fail(error, std::string("format \"") + format->oformat->name + "\" cannot hold " + codec->name + " video");

  video = avcodec_alloc_context3(codec);
  if (!video) return fail(error, "out of memory");
  video->pix_fmt = choose_pixel_format(codec);
  // A zero in the target keeps the size given by the options.
  int width = target.width ? target.width : o.width;
  int height = target.height ? target.height : o.height;
  // Subsampled chroma needs sizes in whole chroma blocks; the picture is
  // scaled to the largest such size that fits.
  if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(video->pix_fmt)) {
    // For yuv420p both block sides are 2, so 853x481 becomes 852x480. The max keeps a side of 1
    // from rounding down to 0.
    const int bw = 1 << d->log2_chroma_w, bh = 1 << d->log2_chroma_h;
    width = std::max(bw, width / bw * bw);
    height = std::max(bh, height / bh * bh);
  }
  video->width = width;
  video->height = height;
  const OutputColour colour = output_colour(video->pix_fmt, width, height);
  tag_encoder(video, colour);
  matrix = colour.matrix;
  // One tick is one frame period, so picture n simply has time n. At 1/25 the frame rate is the
  // inverse, 25/1.
  video->time_base = AVRational{o.period_num, o.period_den};
  video->framerate = AVRational{o.period_den, o.period_num};
  if (o.video_bitrate > 0) video->bit_rate = o.video_bitrate;
  // The options give the shape of the whole picture, while the encoder wants that of one pixel:
  // 16:9 at 720x576 gives 9216:6480, reduced to 64:45. The products are 64-bit so that they cannot
  // overflow.
  if (o.aspect_num > 0 && o.aspect_den > 0)
    av_reduce(&video->sample_aspect_ratio.num, &video->sample_aspect_ratio.den,
              static_cast<int64_t>(o.aspect_num) * height, static_cast<int64_t>(o.aspect_den) * width, 65535);
  // Such containers keep the codec's headers in the file header. The flag has to be set before the
  // encoder opens, as that is when the headers are made.
  if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int r = avcodec_open2(video, codec, nullptr); r < 0)
    return fail(error, std::string("cannot open the ") + codec->name + " encoder", r);

  video_stream = avformat_new_stream(format, nullptr);
  if (!video_stream) return fail(error, "out of memory");
  // This is a request: writing the header may choose another time base, which is why encode
  // rescales the packets.
  video_stream->time_base = video->time_base;
  video_stream->avg_frame_rate = video->framerate;
  video_stream->sample_aspect_ratio = video->sample_aspect_ratio;
  // Comes after avcodec_open2 so that the headers the encoder produced are copied too.
  if (int r = avcodec_parameters_from_context(video_stream->codecpar, video); r < 0)
    return fail(error, "video stream parameters", r);

  source_width = o.width;
  source_height = o.height;
  // A yuvj420p picture has the same layout but full range, so it takes the scaler even when its
  // size is unchanged.
  direct_colour = video->pix_fmt == AV_PIX_FMT_YUV420P && width == o.width && height == o.height;
  if (!direct_colour)
    scaler = sws_getContext(o.width, o.height, AV_PIX_FMT_BGRA, width, height, scaler_format(video->pix_fmt),
                            SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler) set_scaler_colour(scaler, colour);
  picture = av_frame_alloc();
  video_packet = av_packet_alloc();
  if ((!direct_colour && !scaler) || !picture || !video_packet)
    return fail(error, "cannot set up the picture conversion");
  picture->format = video->pix_fmt;
  picture->width = width;
  picture->height = height;
  tag_picture(picture, colour);
  // Needs the format and size set above to work out the planes.
  if (int r = av_frame_get_buffer(picture, 0); r < 0) return fail(error, "picture buffer", r);
  return true;
}

// Follows the order of open_video: encoder, stream, then conversion. The resampler, FIFO and
// reusable frame all take the format, rate and layout of the opened encoder.
bool OutputFile::State::open_audio(const VeltoOptions& o, const EncodeSize& target, std::string* error) {
  if (o.sample_rate <= 0 || o.channels <= 0) return fail(error, "no sample rate or channel count for the audio stream");
  const AVCodec* codec = choose_encoder(o.audio_codec, AVMEDIA_TYPE_AUDIO, format, error);
  if (!codec) return false;
  if (avformat_query_codec(format->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0)
    return fail(error, std::string("format \"") + format->oformat->name + "\" cannot hold " + codec->name + " audio");

  audio = avcodec_alloc_context3(codec);
  if (!audio) return fail(error, "out of memory");
  audio->sample_fmt = choose_sample_format(codec);
  audio->sample_rate = choose_sample_rate(codec, target.sample_rate ? target.sample_rate : o.sample_rate);
  choose_channel_layout(codec, o.channels, &audio->ch_layout);
  audio->time_base = AVRational{1, audio->sample_rate};
  if (o.audio_bitrate > 0) audio->bit_rate = o.audio_bitrate;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int r = avcodec_open2(audio, codec, nullptr); r < 0)
    return fail(error, std::string("cannot open the ") + codec->name + " encoder", r);

  audio_stream = avformat_new_stream(format, nullptr);
  if (!audio_stream) return fail(error, "out of memory");
  audio_stream->time_base = audio->time_base;
  if (int r = avcodec_parameters_from_context(audio_stream->codecpar, audio); r < 0)
    return fail(error, "audio stream parameters", r);

  // Encoders such as PCM take any number of samples and may report a frame size of 0, so 1024 is
  // used for them. Others get exactly the size they ask for.
  const bool any_size = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || audio->frame_size <= 0;
  frame_samples = any_size ? 1024 : audio->frame_size;
  // Two bytes for each S16 sample, so stereo input has 4 bytes in a sample frame.
  sample_frame_bytes = static_cast<size_t>(o.channels) * 2;

  AVChannelLayout input_layout;
  av_channel_layout_default(&input_layout, o.channels);
  int r = swr_alloc_set_opts2(&resampler, &audio->ch_layout, audio->sample_fmt, audio->sample_rate, &input_layout,
                              AV_SAMPLE_FMT_S16, o.sample_rate, 0, nullptr);
  av_channel_layout_uninit(&input_layout);
  // r holds the error of whichever step failed; swr_init runs just when the allocation succeeded.
  if (r < 0 || (r = swr_init(resampler)) < 0) return fail(error, "cannot set up the sample conversion", r);
  // Two frames are the starting room, and the FIFO grows when a write needs more.
  fifo = av_audio_fifo_alloc(audio->sample_fmt, audio->ch_layout.nb_channels, frame_samples * 2);
  audio_packet = av_packet_alloc();
  sound = av_frame_alloc();
  if (!fifo || !audio_packet || !sound) return fail(error, "out of memory");
  // The buffer allocated below has room for this many samples, which sets the limit encode_fifo
  // relies on.
  sound->nb_samples = frame_samples;
  sound->format = audio->sample_fmt;
  sound->sample_rate = audio->sample_rate;
  if (av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout) < 0 || av_frame_get_buffer(sound, 0) < 0)
    return fail(error, "out of memory");
  return true;
}

// Sends one frame, or null to start draining, and writes out the packets that are ready. Taking
// them until the encoder has no more is what lets it accept the next frame.
bool OutputFile::State::encode(AVCodecContext* codec, AVStream* stream, AVPacket* packet, const AVFrame* frame,
                               std::string* error) {
  if (int r = avcodec_send_frame(codec, frame); r < 0) return fail(error, std::string(codec->codec->name) + " encoder", r);
  for (;;) {
    int r = avcodec_receive_packet(codec, packet);
    // EAGAIN means the encoder wants more input and EOF that it is fully drained; both are normal
    // ends.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return fail(error, std::string(codec->codec->name) + " encoder", r);
    // With an encoder base of 1/25 and a stream base of 1/1000, time 3 becomes 120.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // Taken for one packet at a time and after the encoding, so a slow encoder does not hold up
    // the other stream.
    std::lock_guard lock(mux_lock);
    // The muxer takes over the packet's data and leaves the packet blank, ready for the next
    // receive.
    if ((r = av_interleaved_write_frame(format, packet)) < 0) return fail(error, "writing the output file", r);
  }
}

// Resamples into the scratch buffer and appends the result to the FIFO. Null data with 0 samples
// makes the resampler give up what it has held back.
bool OutputFile::State::convert_pcm(const uint8_t* data, int samples, std::string* error) {
  // An upper bound that includes samples held from earlier calls, so it can exceed the input count
  // even at equal rates.
  const int room = swr_get_out_samples(resampler, samples);
  if (room < 0) return fail(error, "sample conversion", room);
  const int channels = audio->ch_layout.nb_channels;
  const int plane_count = av_sample_fmt_is_planar(audio->sample_fmt) ? channels : 1;
  int plane_bytes = 0;
  // The size call rejects 0 samples, hence the minimum of 1. Alignment 1 means no padding: 1024
  // stereo samples in planar float take 4096 bytes a plane, 8192 in total.
  const int total = av_samples_get_buffer_size(&plane_bytes, channels, std::max(room, 1), audio->sample_fmt, 1);
  if (total < 0) return fail(error, "sample conversion", total);
  converted.resize(static_cast<size_t>(total));
  uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
  for (int i = 0; i < plane_count && i < AV_NUM_DATA_POINTERS; ++i) planes[i] = converted.data() + i * plane_bytes;
  const uint8_t* input[1] = {data};
  // May yield 0 samples while the resampler fills its delay, which is not an error.
  const int made = swr_convert(resampler, planes, room, data ? input : nullptr, samples);
  if (made < 0) return fail(error, "sample conversion", made);
  if (made > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), made) < made)
    return fail(error, "out of memory");
  return true;
}

// `samples` is at most frame_samples (the frame's room).
bool OutputFile::State::encode_fifo(int samples, std::string* error) {
  // The encoder has let go of the frame by now, so this copies nothing.
  sound->nb_samples = frame_samples;
  // The count is put back to the full size first because a replacement buffer is sized from it;
  // after a short frame the new one would be too small.
  if (av_frame_make_writable(sound) < 0) return fail(error, "out of memory");
  sound->nb_samples = samples;
  if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), samples) != samples)
    return fail(error, "out of memory");
  // Times count samples, matching the encoder's time base of 1/sample_rate: frames of 1024 start
  // at 0, 1024 and 2048.
  sound->pts = next_sample;
  next_sample += samples;
  return encode(audio, audio_stream, audio_packet, sound, error);
}

OutputFile::OutputFile() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it.
OutputFile::~OutputFile() = default;

bool OutputFile::open(const VeltoOptions& options, std::string* error) {
  // A copy, because apply_target is given it to modify and the caller's options are const.
  VeltoOptions o = options;
  EncodeSize target;
  if (!apply_target(o.target, &o, &target)) return fail(error, "unknown target \"" + o.target + "\"");
  if (!o.has_video() && !o.has_audio()) return fail(error, "the output has neither video nor audio");
  if (o.output_path.empty()) return fail(error, "no output path");

  State& s = *state_;
  // A null format name lets FFmpeg pick the container from the path.
  const int r = avformat_alloc_output_context2(&s.format, nullptr, o.format.empty() ? nullptr : o.format.c_str(),
                                               o.output_path.c_str());
  if (r < 0 || !s.format)
    return fail(error, o.format.empty() ? "cannot tell the format of \"" + o.output_path + "\""
                                        : "unknown format \"" + o.format + "\"");
  // The output is exactly the named file: formats that open files of their
  // own (picture series, segmenters) are refused, and the name is always a
  // plain file, never a protocol.
  if (s.format->oformat->flags & AVFMT_NOFILE)
    return fail(error, std::string("format \"") + s.format->oformat->name + "\" does not write one file");
  // The context frees this string along with itself, so it must come from FFmpeg's allocator.
  s.format->protocol_whitelist = av_strdup("file");

  // Encoders open before the file is created, so a rejected codec or size leaves whatever the path
  // held untouched.
  if (o.has_video() && !s.open_video(o, target, error)) return false;
  if (o.has_audio() && !s.open_audio(o, target, error)) return false;

  s.path = o.output_path;
  if (!s.open_file(error)) return false;
  // Needs the streams and the I/O context in place, and settles the stream time bases that encode
  // converts to.
  if (int e = avformat_write_header(s.format, nullptr); e < 0) return fail(error, "writing the file header", e);
  s.header_written = true;
  return true;
}

// Converts into the one reused picture, stamps it with the next time and encodes it.
bool OutputFile::write_picture(const uint8_t* bgra, std::string* error) {
  State& s = *state_;
  if (!s.video) return fail(error, "no video stream");
  // The encoder may still refer to the last picture, for example while looking ahead. In that case
  // this gives the frame a buffer of its own instead of letting the conversion overwrite pixels in
  // use.
  if (int r = av_frame_make_writable(s.picture); r < 0) return fail(error, "picture buffer", r);
  if (s.direct_colour) {
    bgra_to_yuv420(bgra, s.source_width, s.source_height, s.picture->data, s.picture->linesize, s.matrix);
  } else {
    const uint8_t* source[4] = {bgra, nullptr, nullptr, nullptr};
    // BGRA takes 4 bytes a pixel in a single plane, so a row of 1280 pixels is 5120 bytes.
    const int source_step[4] = {s.source_width * 4, 0, 0, 0};
    sws_scale(s.scaler, source, source_step, 0, s.source_height, s.picture->data, s.picture->linesize);
  }
  s.picture->pts = s.next_picture++;
  return s.encode(s.video, s.video_stream, s.video_packet, s.picture, error);
}

// Cuts the bytes into whole sample frames and keeps the rest in carry. With 4-byte sample frames,
// 10 bytes give two and leave 2; a next call of 7 completes one with its first 2 bytes, converts
// another and leaves 1.
bool OutputFile::write_pcm(const uint8_t* data, size_t length, std::string* error) {
  State& s = *state_;
  if (!s.audio) return fail(error, "no audio stream");
  const size_t block = s.sample_frame_bytes;
  if (!s.carry.empty()) {
    // Short input may not complete the sample frame; length is then 0, the loop below does not run
    // and carry waits for the next call.
    const size_t take = std::min(block - s.carry.size(), length);
    s.carry.insert(s.carry.end(), data, data + take);
    data += take;
    length -= take;
    if (s.carry.size() == block) {
      if (!s.convert_pcm(s.carry.data(), 1, error)) return false;
      s.carry.clear();
    }
  }
  // Large amounts go through the converter in pieces so its buffer stays small.
  constexpr size_t kPieceSamples = 16384;
  // Ends with less than one sample frame left, which is what keeps carry shorter than a block.
  while (length >= block) {
    const size_t samples = std::min(length / block, kPieceSamples);
    if (!s.convert_pcm(data, static_cast<int>(samples), error)) return false;
    data += samples * block;
    length -= samples * block;
  }
  s.carry.insert(s.carry.end(), data, data + length);
  // Just full frames go out here, since an encoder with a fixed frame size accepts a shorter one
  // only at the end. The rest stays in the FIFO for the next call or finish.
  while (av_audio_fifo_size(s.fifo) >= s.frame_samples)
    if (!s.encode_fifo(s.frame_samples, error)) return false;
  return true;
}

// Empties each stage in the order the data flows: resampler, FIFO, encoder, container, file
// buffer.
bool OutputFile::finish(std::string* error) {
  State& s = *state_;
  if (!s.header_written) return fail(error, "the output file is not open");
  // The null frame makes the encoder hand over the pictures it has delayed.
  if (s.video && !s.encode(s.video, s.video_stream, s.video_packet, nullptr, error)) return false;
  if (s.audio) {
    if (!s.convert_pcm(nullptr, 0, error)) return false;  // what the resampler still holds
    // The last frame may be short: 1300 samples left at a frame size of 1024 go out as 1024 and
    // 276.
    while (av_audio_fifo_size(s.fifo) > 0)
      if (!s.encode_fifo(std::min(av_audio_fifo_size(s.fifo), s.frame_samples), error)) return false;
    if (!s.encode(s.audio, s.audio_stream, s.audio_packet, nullptr, error)) return false;
  }
  // Follows the last packet of both streams, because it also writes out what the muxer has queued
  // for interleaving.
  if (int r = av_write_trailer(s.format); r < 0) return fail(error, "writing the file trailer", r);
  // Bytes may still sit in the I/O buffer after the trailer, so a full disk can first show up in
  // this flush.
  if (int r = s.close_output(); r < 0) return fail(error, "closing the output file", r);
  // Written is not enough: the file must still be found under its name (its
  // folder may have been removed, or the name given to another file).
  if (!kplat::file_is_at(s.file, s.path)) return fail(error, "the output file \"" + s.path + "\" is no longer at its path");
  return true;
}

}  // namespace velto
