#include "item_check.h"

#include <algorithm>
#include <vector>

#include "child_watchdog.h"
#include "conversion_loop.h"
#include "conversion_result.h"
#include "converter.h"
#include "decoder_channel.h"
#include "decoder_shm.h"
#include "log.h"
#include "round_time.h"

namespace kestrova {
namespace {

int64_t scaled_us(int64_t amount, int64_t num, int64_t den) {
  if (amount <= 0 || num <= 0 || den <= 0) return 0;
  const __int128 us = static_cast<__int128>(amount) * num * 1000000 / den;
  return us > INT64_MAX ? INT64_MAX : static_cast<int64_t>(us);
}

// How far into the item the reader asked for one stream and how far the
// decoder delivered it.
struct Reach {
  int64_t asked_us = 0;
  int64_t delivered_us = 0;
  bool marked_ended = false;  // zarnu marked the stream ended rather than being cut off
  bool still = false;         // one picture that stands for the whole item
  bool read_out = false;      // a read found nothing more: all that came was read
};

// The item's streams that the reader asked for: pictures, then PCM.
std::vector<Reach> stream_reaches(const DecoderChannel& ch) {
  const DecodeRequest& r = ch.request;
  std::vector<Reach> reaches;
  if (r.disable_video == 0 && ch.pictures_asked > 0) {
    // A still picture (one picture, then its stream's end) stands for the
    // whole item: the reader shows it again for every frame.
    const bool still = ch.pictures_delivered == 1 && pictures_marked_ended(ch);
    const int64_t asked = scaled_us(ch.pictures_asked, r.frame_period_num, r.frame_period_den);
    reaches.push_back({asked, still ? asked : scaled_us(ch.pictures_delivered, r.frame_period_num, r.frame_period_den),
                       pictures_marked_ended(ch), still, ch.pictures_asked > ch.pictures_delivered});
  }
  const int64_t bytes_per_second = int64_t{r.sample_rate} * r.channels * r.sample_bits / 8;
  if (r.disable_audio == 0 && ch.audio_bytes_asked > 0)
    reaches.push_back({scaled_us(ch.audio_bytes_asked, 1, bytes_per_second),
                       scaled_us(ch.audio_bytes_delivered, 1, bytes_per_second), audio_marked_ended(ch), false,
                       ch.audio_bytes_asked > ch.audio_bytes_delivered});
  return reaches;
}

// zarnu opened its input, then marked every stream asked of it ended and a
// read found that end: it has nothing more to give, whether or not its exit
// has been seen yet. (Rings ended without an opened input are a failure to
// open, told once zarnu has exited.)
bool streams_ended(const DecoderChannel& ch, const std::vector<Reach>& reaches) {
  return ch.saw_end && ch.block.block && shared_load(ch.block.block->exit_status) != EXIT_STATUS_FAILED &&
         std::all_of(reaches.begin(), reaches.end(), [](const Reach& r) { return r.marked_ended; });
}

// The decoder has ended and all it gave has been read (a still picture
// stands for the whole item): what it delivered is all there will be.
bool all_given_read(const DecoderChannel& ch, const std::vector<Reach>& reaches) {
  return streams_ended(ch, reaches) &&
         std::all_of(reaches.begin(), reaches.end(), [](const Reach& r) { return r.still || r.read_out; });
}

// What the file holds past the item's start by its probed duration; 0 when
// the duration is not known.
int64_t item_file_left_us(const ConverterObj& c) {
  const SourceItem& item = c.items[c.item_index];
  const int64_t length = item.media_info.duration;
  return length > 0 ? length - item.start_time : 0;
}

// The item's length, at most what the file holds past the item's start.
int64_t item_length_us(const ConverterObj& c) {
  const SourceItem& item = c.items[c.item_index];
  const int64_t span = item.end_time - item.start_time;
  return item.media_info.duration > 0 ? std::min(span, item_file_left_us(c)) : span;
}

// How much the output holds when the current item fails at `ended_at`
// (its time from the item's start): the output up to the item, and what its
// decoder gave, or the pictures written so far when they reach further.
int64_t kept_output_us(const ConverterObj& c, int64_t ended_at) {
  return std::max(c.item_switch_frame_time + ended_at, c.current_time.load());
}

// Where the file of an item whose length is the estimate from its bit rate
// (which the probe kept) really ends, after the item's start: once zarnu
// has come to the end of every stream asked of it, what it delivered and
// what waits in the rings; -1 before that. Known while the last seconds
// still wait, so the item's sound and fade-out end there. (A picture
// sequence's background sound keeps its pass as it is.)
int64_t estimated_item_real_length(const ConverterObj& c, const DecoderChannel& ch, const std::vector<Reach>& reaches) {
  const ControlBlock* block = ch.block.block;
  if (c.picture_mode != 0 || !block || shared_load(block->length_estimated) != 1 || reaches.empty()) return -1;
  if (!std::all_of(reaches.begin(), reaches.end(), [](const Reach& r) { return r.marked_ended; })) return -1;
  // A decoder that failed marks its rings ended too, after saying so.
  if (shared_load(block->exit_status) != EXIT_STATUS_FEEDING) return -1;
  const DecodeRequest& r = ch.request;
  const int64_t bytes_per_second = int64_t{r.sample_rate} * r.channels * r.sample_bits / 8;
  int64_t real = 0;
  if (r.disable_video == 0 && ch.pictures_asked > 0)
    real = scaled_us(ch.pictures_delivered + pictures_waiting(ch), r.frame_period_num, r.frame_period_den);
  if (r.disable_audio == 0 && ch.audio_bytes_asked > 0)
    real = std::max(real, scaled_us(ch.audio_bytes_delivered + audio_bytes_waiting(ch), 1, bytes_per_second));
  return real > 0 ? real : -1;
}

// Ends the current item `real_length` after its start, where its file
// really ends: the item, its sound's end (and fade-out) and the output are
// that much shorter, and the host's duration says so. A fade-out longer
// than the sound still to come falls over what is left, from the gain of
// the sound given so far, rather than dropping at once.
void end_item_at_file_end(ConverterObj& c, int64_t real_length) {
  SourceItem& item = c.items[c.item_index];
  const int64_t span = item.end_time - item.start_time;
  const int64_t cut = span - real_length;
  if (cut <= 0) return;
  // The sound is shaped up to the end of this round: what is left of the
  // item from there, by its old end and by its real one.
  const int64_t now = round_end_time(c);
  const int64_t left_before = c.item_switch_frame_time + span - now;
  const int64_t left = c.item_switch_frame_time + real_length - now;
  item.end_time -= cut;
  c.items_end_time -= cut;
  c.duration -= cut;
  if (item.fade_out > 0 && left > 0) {
    const int64_t fade = item.fade_out;
    item.fade_out = left_before >= fade ? std::min(fade, left)
                                        : static_cast<int64_t>(static_cast<__int128>(left) * fade / left_before);
    item.fade_out = std::max<int64_t>(item.fade_out, 1);
  }
  log_write(2,
            "Item %d ends at %.2f s of %.2f s, where its file really ends (its length was estimated from the bit "
            "rate); the output lasts %.2f s\n",
            c.item_index + 1, real_length / 1e6, span / 1e6, c.duration.load() / 1e6);
}

bool check_item(ConverterObj& c, bool at_end) {
  if (conversion_failed(c)) return false;
  if (c.abort_requested.load() || !c.items || c.item_index < 0 || c.item_index >= c.item_count) return true;
  const int item = c.item_index + 1;
  DecoderChannel* ch = c.channel;
  if (!ch) {
    fail_conversion(c, KESTROVA_ERR_DECODER, "Decoder of item %d could not be started\n", item);
    return false;
  }
  const char* path = ch->request.input_path_utf8.c_str();
  const DecoderHealth health = decoder_health(*ch, at_end);
  switch (health) {
    case DecoderHealth::Unused: {
      // Both streams off because the item's description has none, not
      // because the host turned them off: nothing of it can be converted.
      const SourceItem& it = c.items[c.item_index];
      const MediaInfo& info = it.media_info;
      if ((it.disable_video != 0 && it.disable_audio != 0) || info.has_video != 0 || info.audio_stream_count > 0)
        return true;
      fail_conversion(c, KESTROVA_ERR_INPUT, "Item %d has no stream to convert: %s\n", item, path);
      return false;
    }
    case DecoderHealth::NotStarted:
      // zarnu itself could not be started; otherwise the start refused the
      // item's input (not a regular file, a name too long, no picture size).
      if (ch->start_result == E_FAIL_RESULT)
        fail_conversion(c, KESTROVA_ERR_DECODER, "Decoder of item %d could not be started: %s\n", item, path);
      else
        fail_conversion(c, KESTROVA_ERR_INPUT, "Cannot open item %d: %s\n", item, path);
      return false;
    case DecoderHealth::NotOpened:
      fail_conversion(c, KESTROVA_ERR_INPUT, "Cannot open item %d: %s\n", item, path);
      return false;
    case DecoderHealth::Stalled:
      fail_conversion(c, KESTROVA_ERR_STALLED, "Decoder of item %d made no progress for %g s, killed\n", item,
                      child_watchdog_ms() / 1000.0);
      return false;
    case DecoderHealth::Running:
    case DecoderHealth::Died:
    case DecoderHealth::Ended:
      break;
  }
  const std::vector<Reach> reaches = stream_reaches(*ch);
  // A length estimated from the bit rate may be hours off: the item ends
  // where the file does, without the tolerance's padding.
  if (health != DecoderHealth::Died)
    if (const int64_t real = estimated_item_real_length(c, *ch, reaches); real >= 0) end_item_at_file_end(c, real);
  const int64_t length = item_length_us(c);
  // Short: a stream ends more than `slack` before what was asked of it, or
  // before the item's end when that comes first.
  auto short_by = [&](const Reach& r, int64_t slack) { return r.delivered_us + slack < std::min(r.asked_us, length); };
  int64_t ended_at = -1;
  if (health == DecoderHealth::Died) {
    // A decoder that died lost whatever any of its streams still lacked.
    // Only a stream that it ended itself, asked up to the file's end, may
    // have had less than the probed length to give.
    const int64_t file_left = item_file_left_us(c);
    for (const Reach& r : reaches) {
      const bool to_file_end = file_left <= 0 || std::min(r.asked_us, length) + DIED_DECODER_SLACK_US >= file_left;
      const int64_t slack = r.marked_ended && to_file_end ? DIED_DECODER_SLACK_US : 0;
      if (short_by(r, slack) && (ended_at < 0 || r.delivered_us < ended_at)) ended_at = r.delivered_us;
    }
  } else if (!reaches.empty() && (at_end || health == DecoderHealth::Ended || streams_ended(*ch, reaches))) {
    // A decoder that ended by itself: a file's streams may differ in length,
    // so the item counts as short only when its longest stream is. Once it
    // has ended, what it delivered is all there is: the item fails as soon
    // as the reader asked for more than the tolerance beyond it (the
    // tolerance grows slower than what is asked, so an item that would pass
    // at its end never fails sooner), not hours of padding later. Once all
    // it gave has been read, it is judged as at the item's end: an item
    // that will fail fails there, before silence or a held picture stands
    // in for the source past its end. A still picture lasts as long as it
    // is asked: beside sound, the sound decides.
    const bool has_timed = std::any_of(reaches.begin(), reaches.end(), [](const Reach& r) { return !r.still; });
    Reach furthest;
    for (const Reach& r : reaches) {
      if (r.still && has_timed) continue;
      furthest.asked_us = std::max(furthest.asked_us, r.asked_us);
      // A still picture stands for the whole item.
      furthest.delivered_us = std::max(furthest.delivered_us, r.still ? std::max(r.delivered_us, length) : r.delivered_us);
    }
    const int64_t expected = all_given_read(*ch, reaches) ? length : std::min(furthest.asked_us, length);
    // Nothing at all: the item starts past where the file really ends.
    const bool nothing =
        std::all_of(reaches.begin(), reaches.end(), [](const Reach& r) { return r.delivered_us == 0; });
    if (nothing || furthest.delivered_us + std::max(ITEM_END_TOLERANCE_US, expected / 10) < expected)
      ended_at = furthest.delivered_us;
    // Nothing from a start past zero: the file really ends before it.
    const int64_t start = c.items[c.item_index].start_time;
    if (nothing && start > 0) {
      fail_conversion(c, KESTROVA_ERR_DECODER,
                      "Decoder of item %d ended at 0.00 s of %.2f s: the file ends before %.2f s, where the item "
                      "starts\n",
                      item, length / 1e6, start / 1e6);
      return false;
    }
  }
  if (ended_at < 0) return true;
  // A decoder that was killed, crashed or failed did not end by itself.
  if (health == DecoderHealth::Died)
    fail_conversion(c, KESTROVA_ERR_DECODER, "Decoder of item %d died at %.2f s of %.2f s: it %s\n", item,
                    ended_at / 1e6, length / 1e6, child_end_text(ch->exit_code).c_str());
  else
    fail_conversion(c, KESTROVA_ERR_DECODER, "Decoder of item %d ended at %.2f s of %.2f s; the output keeps %.2f s\n",
                    item, ended_at / 1e6, length / 1e6, kept_output_us(c, ended_at) / 1e6);
  return false;
}

}  // namespace

bool item_decoder_ok(ConverterObj& converter) { return check_item(converter, false); }

bool item_finished_ok(ConverterObj& converter) { return check_item(converter, true); }

}  // namespace kestrova
