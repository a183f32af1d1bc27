/* Records exchanged with the host program. Packed little-endian layouts with
 * fixed offsets: hosts build them byte for byte. Usable from C11 and C++. */
#ifndef KESTROVA_HOST_RECORDS_H
#define KESTROVA_HOST_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#ifdef __cplusplus
#define KESTROVA_STATIC_ASSERT static_assert
typedef char16_t kestrova_char16;
#else
#include <uchar.h>
#define KESTROVA_STATIC_ASSERT _Static_assert
typedef char16_t kestrova_char16;
#endif

#define SOURCE_ITEM_SIZE 6496       /* the size word hosts write */
#define SOURCE_ITEM_NATIVE_SIZE 6504 /* 64-bit: two 8-byte argument pointers */
#define CODEC_PARAMETER_SIZE 1644
#define IMAGE_SEQUENCE_SIZE 6780
#define IMAGE_SEQUENCE_NATIVE_SIZE 6788
#define MEDIA_INFO_SIZE 5860
#define AUDIO_STREAM_ENTRY_SIZE 56
#define MAX_AUDIO_STREAMS 99
#define GAIN_UNITY 256
#define SEGMENT_MIN_US 1000000

#pragma pack(push, 1)

typedef struct AudioStreamEntry {
  char label[32];
  int32_t stream_index;
  int32_t valid;
  int32_t sample_format;
  int32_t sample_rate;
  int32_t channels;
  int32_t bits_per_sample;
} AudioStreamEntry;

/* A media file's description, filled by a probe (Kestrova_GetMediaInfo);
 * the host reads it and copies it unchanged into SourceItem.media_info.
 * duration in microseconds, 0 when unknown and for a file of one still
 * picture, which has no length of its own (an item of it shows the picture
 * for its whole span); width x height the display size of the
 * pictures; audio_streams holds one entry (valid 1) per audio stream whose
 * decoder opened, default_audio_entry the index of the best one;
 * audio_stream_count also counts streams that could not be opened. */
typedef struct MediaInfo {
  int64_t duration;
  int32_t seekable;
  int32_t probe_complete;
  int32_t has_video;
  int32_t pixel_format;
  int32_t width;
  int32_t height;
  int32_t coded_width;
  int32_t coded_height;
  int32_t frame_rate_num;
  int32_t frame_rate_den;
  int32_t default_audio_entry;
  int32_t audio_stream_count;
  AudioStreamEntry audio_streams[MAX_AUDIO_STREAMS];
  char thumbnail_path[260];
} MediaInfo;

/* Ranges a conversion accepts: a record outside them is refused at set-up
 * with -1 and a log line naming the field, before any child process starts.
 * Times are microseconds; the whole output lasts at most 24 hours (the
 * items' lengths added up, or a picture sequence's length). A preview
 * refuses item times outside these ranges too (Kestrova_Render). */

/* One input of a conversion or preview, filled by the host:
 * - size: SOURCE_ITEM_SIZE (6496; the preview refuses another value).
 * - path: the input file, UTF-16, absolute (at most 259 units, terminated
 *   within the field); a regular file: a directory, FIFO or device is
 *   refused.
 * - media_info: the file's probe result, unchanged.
 * - start_time, end_time: the part of the file used, in microseconds,
 *   0 <= start_time <= end_time; the item lasts end_time - start_time in
 *   the output. An item whose end_time equals its start_time adds nothing
 *   (it is passed over), and a conversion whose items add up to no length
 *   is refused; a picture sequence's background audio must end after it
 *   starts. Against the file's length (media_info.duration when above 0;
 *   0 is none known; where FFmpeg only estimates a length from the bit
 *   rate the probe reads the file to its end, and only for a file over
 *   1 GiB is the estimate taken as its length): a start_time at or past it
 *   is refused (the item would hold nothing of its file); an end_time may pass it by up to the larger of 1 s and a tenth
 *   of the file's part from start_time (a container's stated length may
 *   differ a little from where its streams end, and a file over 1 GiB may
 *   keep FFmpeg's estimate), and one past it by more is refused (the item
 *   would be padded out to it).
 *   A picture file (its bytes begin as a PNG, JPEG, BMP or GIF) is never
 *   refused for its end_time: it holds its last picture for as long as
 *   asked (an animated GIF's start_time must still lie before its end; a
 *   single picture has no known duration, 0).
 * - disable_video, disable_audio: 1 takes no pictures / no sound from the
 *   item (use 1 when the file has none), else 0.
 * - effect_level: blur strength, 0 or less for none.
 * - flip1, flip2: 0 or 1: flip1 mirrors left to right, flip2 upside down,
 *   both turn the picture round; any value other than 1 counts as 0.
 * - crop_x, crop_y, crop_w, crop_h: the part of the picture used, in pixels
 *   of media_info.width x height, inside the picture; the whole picture is
 *   0, 0, width, height. A conversion refuses an item whose crop reaches
 *   outside its picture; Kestrova_Render_SetCrop instead fits a rectangle
 *   that reaches past the right or bottom edge to the picture.
 * - aspect_mode: the shape the crop is fitted into: 0 its own, 1 16:9, 2 4:3;
 *   any other value stretches the crop over the whole output picture.
 * - adjust_values: the three values of the colour adjustment, all 0 for
 *   none.
 * - audio_stream: index into media_info.audio_streams of the sound to use
 *   (an entry with valid 0, or an index outside 0 to 98, gives no sound).
 * - volume: gain in 8.8 fixed point, GAIN_UNITY (256) unchanged, 0 silent;
 *   a negative volume is refused when the item gives sound.
 * - fade_in, fade_out: lengths in microseconds from the item's start / to
 *   its end, 0 or less for none. Fades shape the sound only (it rises from
 *   silence and falls to silence); the picture keeps its brightness. With
 *   pictures an item starts on the output's frame grid, up to a frame after
 *   the one before it ends: its fades run from where its sound starts.
 * - extra_effect_ids, extra_effect_args: two more effect numbers of the
 *   effect library (0 for none) and their argument blocks (or null), which
 *   the host keeps valid and unchanged while a conversion or preview uses
 *   the item.
 * A conversion copies the items at its start; a preview keeps using (and
 * writing into) the host's array until it is reset or replaced. */
typedef struct SourceItem {
  int32_t size;
  kestrova_char16 path[260];
  uint8_t reserved0[4];
  MediaInfo media_info;
  int64_t start_time;
  int64_t end_time;
  int32_t disable_video;
  int32_t disable_audio;
  int32_t effect_level;
  int32_t flip1;
  int32_t flip2;
  int32_t crop_x;
  int32_t crop_y;
  int32_t crop_w;
  int32_t crop_h;
  int32_t aspect_mode;
  int32_t adjust_values[3];
  int32_t audio_stream;
  int32_t volume;
  int64_t fade_in;
  int64_t fade_out;
  int32_t extra_effect_ids[2];
  void* extra_effect_args[2];
} SourceItem;

/* The output of a conversion, filled by the host. Text is UTF-16; an empty
 * text or a 0 leaves the matching encoder option to the encoder.
 * - first_word: not read.
 * - output_path: the output file (at most 255 units, terminated within the
 *   field); with segments, numbered names are made from it, and each must
 *   fit the field too. Its folder exists and may be written; it names no
 *   directory, FIFO or device, and neither it nor a segment name may be the
 *   file of an item (under any name or link).
 * - format: container format name (e.g. "mp4", "mkv"); empty: from the file
 *   name's extension. "3g2" makes channels 1.
 * - target: a target preset name, optional. device: device number, 0 none.
 * - video_codec, video_bitrate (bits per second): optional.
 * - frame_period_num / frame_period_den: seconds per output picture, both
 *   > 0, within 1/1000 s and 3600 s (1 / 25 for 25 pictures per second).
 * - width, height: output picture size in pixels, > 0. An encoder that codes
 *   pictures in blocks (yuv420p, the usual case, in 2x2 pixels) scales them
 *   to the largest whole number of blocks that fits, at least one: 7x5 is
 *   written as 6x4, 1x1 as 2x2. Give even sizes to get the size asked for.
 * - aspect_num, aspect_den: display aspect, used only when both are > 0;
 *   a negative number is refused.
 * - disable_video: 1 writes no video.
 * - audio_codec, audio_bitrate (bits per second): optional;
 *   "libopencore_amrnb" makes channels 1.
 * - sample_rate (Hz, at least 8000), channels (1 to 8): the output sound.
 * - sample_bits: 16, the only sample size the decoder and encoder carry;
 *   other values are refused.
 * - disable_audio: 1 writes no audio.
 * - segment_length: in microseconds; at least SEGMENT_MIN_US splits the
 *   output into numbered files of that length, less writes one file.
 * The conversion functions change the host's record only by the channels
 * fix-up; the conversion works on its own copy. */
typedef struct CodecParameter {
  int32_t first_word;
  kestrova_char16 output_path[256];
  kestrova_char16 format[64];
  kestrova_char16 target[64];
  int32_t device;
  kestrova_char16 video_codec[66];
  int32_t video_bitrate;
  int32_t reserved0;
  int32_t frame_period_num;
  int32_t frame_period_den;
  int32_t width;
  int32_t height;
  int32_t aspect_num;
  int32_t aspect_den;
  int32_t disable_video;
  kestrova_char16 audio_codec[66];
  int32_t audio_bitrate;
  int32_t reserved1;
  int32_t sample_rate;
  int32_t channels;
  int32_t sample_bits;
  uint8_t reserved2[16];
  int32_t disable_audio;
  int32_t reserved3;
  int64_t segment_length;
  uint8_t reserved4[516];
} CodecParameter;

/* A picture sequence with background sound, passed by value:
 * picture_period_num / picture_period_den seconds per picture (both > 0,
 * within 1/1000 s and 3600 s),
 * pictures first_number to first_number + picture_count - 1 (count > 0)
 * named by name_pattern (a printf format with one integer conversion,
 * UTF-8), loop non-zero to start over after the last picture, audio_item
 * the background sound as a SourceItem (when the output has sound, the
 * SourceItem ranges hold for it). */
typedef struct ImageSequence {
  int32_t first_word;
  int32_t picture_period_num;
  int32_t picture_period_den;
  int32_t first_number;
  int32_t picture_count;
  int32_t loop;
  char name_pattern[260];
  SourceItem audio_item;
} ImageSequence;

#pragma pack(pop)

#define KESTROVA_CHECK_OFFSET(type, field, offset) \
  KESTROVA_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field)

KESTROVA_STATIC_ASSERT(sizeof(AudioStreamEntry) == AUDIO_STREAM_ENTRY_SIZE, "AudioStreamEntry size");
KESTROVA_CHECK_OFFSET(AudioStreamEntry, stream_index, 32);
KESTROVA_CHECK_OFFSET(AudioStreamEntry, valid, 36);
KESTROVA_CHECK_OFFSET(AudioStreamEntry, sample_format, 40);
KESTROVA_CHECK_OFFSET(AudioStreamEntry, sample_rate, 44);
KESTROVA_CHECK_OFFSET(AudioStreamEntry, channels, 48);
KESTROVA_CHECK_OFFSET(AudioStreamEntry, bits_per_sample, 52);

KESTROVA_STATIC_ASSERT(sizeof(MediaInfo) == MEDIA_INFO_SIZE, "MediaInfo size");
KESTROVA_CHECK_OFFSET(MediaInfo, seekable, 8);
KESTROVA_CHECK_OFFSET(MediaInfo, probe_complete, 12);
KESTROVA_CHECK_OFFSET(MediaInfo, has_video, 16);
KESTROVA_CHECK_OFFSET(MediaInfo, pixel_format, 20);
KESTROVA_CHECK_OFFSET(MediaInfo, width, 24);
KESTROVA_CHECK_OFFSET(MediaInfo, height, 28);
KESTROVA_CHECK_OFFSET(MediaInfo, coded_width, 32);
KESTROVA_CHECK_OFFSET(MediaInfo, coded_height, 36);
KESTROVA_CHECK_OFFSET(MediaInfo, frame_rate_num, 40);
KESTROVA_CHECK_OFFSET(MediaInfo, frame_rate_den, 44);
KESTROVA_CHECK_OFFSET(MediaInfo, default_audio_entry, 48);
KESTROVA_CHECK_OFFSET(MediaInfo, audio_stream_count, 52);
KESTROVA_CHECK_OFFSET(MediaInfo, audio_streams, 56);
KESTROVA_CHECK_OFFSET(MediaInfo, thumbnail_path, 5600);

KESTROVA_STATIC_ASSERT(sizeof(SourceItem) == SOURCE_ITEM_NATIVE_SIZE, "SourceItem size");
KESTROVA_CHECK_OFFSET(SourceItem, path, 4);
KESTROVA_CHECK_OFFSET(SourceItem, media_info, 528);
KESTROVA_CHECK_OFFSET(SourceItem, start_time, 6388);
KESTROVA_CHECK_OFFSET(SourceItem, end_time, 6396);
KESTROVA_CHECK_OFFSET(SourceItem, disable_video, 6404);
KESTROVA_CHECK_OFFSET(SourceItem, disable_audio, 6408);
KESTROVA_CHECK_OFFSET(SourceItem, effect_level, 6412);
KESTROVA_CHECK_OFFSET(SourceItem, flip1, 6416);
KESTROVA_CHECK_OFFSET(SourceItem, flip2, 6420);
KESTROVA_CHECK_OFFSET(SourceItem, crop_x, 6424);
KESTROVA_CHECK_OFFSET(SourceItem, crop_y, 6428);
KESTROVA_CHECK_OFFSET(SourceItem, crop_w, 6432);
KESTROVA_CHECK_OFFSET(SourceItem, crop_h, 6436);
KESTROVA_CHECK_OFFSET(SourceItem, aspect_mode, 6440);
KESTROVA_CHECK_OFFSET(SourceItem, adjust_values, 6444);
KESTROVA_CHECK_OFFSET(SourceItem, audio_stream, 6456);
KESTROVA_CHECK_OFFSET(SourceItem, volume, 6460);
KESTROVA_CHECK_OFFSET(SourceItem, fade_in, 6464);
KESTROVA_CHECK_OFFSET(SourceItem, fade_out, 6472);
KESTROVA_CHECK_OFFSET(SourceItem, extra_effect_ids, 6480);
KESTROVA_CHECK_OFFSET(SourceItem, extra_effect_args, 6488);

KESTROVA_STATIC_ASSERT(sizeof(CodecParameter) == CODEC_PARAMETER_SIZE, "CodecParameter size");
KESTROVA_CHECK_OFFSET(CodecParameter, output_path, 4);
KESTROVA_CHECK_OFFSET(CodecParameter, format, 516);
KESTROVA_CHECK_OFFSET(CodecParameter, target, 644);
KESTROVA_CHECK_OFFSET(CodecParameter, device, 772);
KESTROVA_CHECK_OFFSET(CodecParameter, video_codec, 776);
KESTROVA_CHECK_OFFSET(CodecParameter, video_bitrate, 908);
KESTROVA_CHECK_OFFSET(CodecParameter, frame_period_num, 916);
KESTROVA_CHECK_OFFSET(CodecParameter, frame_period_den, 920);
KESTROVA_CHECK_OFFSET(CodecParameter, width, 924);
KESTROVA_CHECK_OFFSET(CodecParameter, height, 928);
KESTROVA_CHECK_OFFSET(CodecParameter, aspect_num, 932);
KESTROVA_CHECK_OFFSET(CodecParameter, aspect_den, 936);
KESTROVA_CHECK_OFFSET(CodecParameter, disable_video, 940);
KESTROVA_CHECK_OFFSET(CodecParameter, audio_codec, 944);
KESTROVA_CHECK_OFFSET(CodecParameter, audio_bitrate, 1076);
KESTROVA_CHECK_OFFSET(CodecParameter, sample_rate, 1084);
KESTROVA_CHECK_OFFSET(CodecParameter, channels, 1088);
KESTROVA_CHECK_OFFSET(CodecParameter, sample_bits, 1092);
KESTROVA_CHECK_OFFSET(CodecParameter, disable_audio, 1112);
KESTROVA_CHECK_OFFSET(CodecParameter, segment_length, 1120);

KESTROVA_STATIC_ASSERT(sizeof(ImageSequence) == IMAGE_SEQUENCE_NATIVE_SIZE, "ImageSequence size");
KESTROVA_CHECK_OFFSET(ImageSequence, picture_period_num, 4);
KESTROVA_CHECK_OFFSET(ImageSequence, picture_period_den, 8);
KESTROVA_CHECK_OFFSET(ImageSequence, first_number, 12);
KESTROVA_CHECK_OFFSET(ImageSequence, picture_count, 16);
KESTROVA_CHECK_OFFSET(ImageSequence, loop, 20);
KESTROVA_CHECK_OFFSET(ImageSequence, name_pattern, 24);
KESTROVA_CHECK_OFFSET(ImageSequence, audio_item, 284);

#endif /* KESTROVA_HOST_RECORDS_H */
