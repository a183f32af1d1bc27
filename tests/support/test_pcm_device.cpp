// The test sound device as an ALSA I/O plugin (type "kestrova_test"). Its
// hardware pointer follows the monotonic clock from the start, so it plays
// in real time; frames written and not yet due wait in `pending` and are
// lost on a stop, as on a sound card. State shared with the test program
// lives here, in the one copy of this library both load.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "test_pcm.h"

namespace test_pcm {

namespace {

struct Shared {
  std::mutex lock;  // everything below, and every open device
  Script script;
  Record record;
};

// Created on first use and never deleted, so a PCM closed during program exit still finds the lock
// and the record.
Shared& shared() {
  static Shared* s = new Shared;
  return *s;
}

// One open PCM, made by the plugin's open function and deleted in on_close. hw_ptr runs on across
// a pause, while run_played restarts with each run; the first gives ALSA its position, the second
// is measured against the clock.
struct Device {
  snd_pcm_ioplug_t io{};
  std::deque<int16_t> pending;  // written, not yet heard
  bool running = false;
  bool paused = false;
  bool underrun = false;
  int64_t run_start_ns = 0;
  int64_t run_played = 0;  // frames heard since run_start_ns
  int64_t hw_ptr = 0;      // frames heard since the prepare
};

// Whether the device fails from now on; the caller holds the lock.
bool failing(const Shared& s) { return s.record.failed; }

// Restarting clock and count together keeps paused time from becoming due. The run's first frame
// is the number heard so far: after 4800 heard frames, a resumed run begins at frame 4800.
void begin_run(Shared& s, Device& d, int64_t now) {
  d.run_start_ns = now;
  d.run_played = 0;
  s.record.runs.push_back({s.record.frames(), now});
}

// Moves the frames due by `now` from pending to the record.
void advance(Shared& s, Device& d, int64_t now) {
  if (!d.running || d.paused || s.record.failed) return;
  const int channels = static_cast<int>(d.io.channels);
  // Frames the clock calls for, less those already moved in this run: at 48000 Hz, 10 ms after the
  // start make 480, and with 300 played 180 are due.
  const int64_t due = (now - d.run_start_ns) * static_cast<int64_t>(d.io.rate) / 1000000000 - d.run_played;
  if (due <= 0) return;
  int64_t n = std::min<int64_t>(due, static_cast<int64_t>(d.pending.size()) / channels);
  const int64_t fail_at = s.script.fail_after_frames;
  // Playback ends exactly at the failure point: with a limit of 1000 and 900 heard, at most 100
  // more frames move.
  if (fail_at >= 0) n = std::min(n, std::max<int64_t>(fail_at - s.record.frames(), 0));
  const auto end = d.pending.begin() + n * channels;
  s.record.heard.insert(s.record.heard.end(), d.pending.begin(), end);
  d.pending.erase(d.pending.begin(), end);
  d.run_played += n;
  d.hw_ptr += n;
  // Checked before the under-run, so reaching the failure point is never counted as one as well.
  if (fail_at >= 0 && s.record.frames() >= fail_at) {
    s.record.failed = true;
    s.record.failed_ns = now;
    return;
  }
  // Too few frames were written in time. The device stops here, and on_pointer reports -EPIPE
  // until a prepare or a start clears the flag.
  if (n < due) {
    d.underrun = true;
    d.running = false;
    s.record.underruns++;
  }
}

Device& device_of(snd_pcm_ioplug_t* io) { return *static_cast<Device*>(io->private_data); }

int error_code(const Shared& s) { return -s.script.error; }

int on_start(snd_pcm_ioplug_t* io) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  if (failing(s)) return error_code(s);
  Device& d = device_of(io);
  d.running = true;
  d.paused = false;
  d.underrun = false;
  begin_run(s, d, monotonic_ns());
  return 0;
}

// Frames due by now are moved first, so only the rest count as dropped: of 1000 pending with 400
// due, 600 are lost. The under-run flag stays as it is.
int on_stop(snd_pcm_ioplug_t* io) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  Device& d = device_of(io);
  advance(s, d, monotonic_ns());
  if (!d.pending.empty()) {
    s.record.drops++;
    s.record.dropped_frames += static_cast<int64_t>(d.pending.size()) / static_cast<int64_t>(io->channels);
  }
  d.pending.clear();
  d.running = false;
  d.paused = false;
  return 0;
}

// No thread plays the sound: the callbacks that call advance bring the device up to date. The
// failure check follows because advance itself may trigger it. ALSA wants a position within the
// buffer, so 5000 frames heard with a buffer of 4096 give 904.
snd_pcm_sframes_t on_pointer(snd_pcm_ioplug_t* io) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  Device& d = device_of(io);
  advance(s, d, monotonic_ns());
  if (failing(s)) return error_code(s);
  if (d.underrun) return -EPIPE;
  return static_cast<snd_pcm_sframes_t>(d.hw_ptr % static_cast<int64_t>(io->buffer_size));
}

snd_pcm_sframes_t on_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                              snd_pcm_uframes_t size) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  if (failing(s)) return error_code(s);
  Device& d = device_of(io);
  // ALSA gives first and step in bits, hence the division by 8: in 16-bit stereo the step is 32,
  // so offset 100 is byte 400. The first area is enough because constrain allows interleaved
  // access only.
  const auto* base = static_cast<const uint8_t*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
  const auto* samples = reinterpret_cast<const int16_t*>(base);
  d.pending.insert(d.pending.end(), samples, samples + size * io->channels);
  return static_cast<snd_pcm_sframes_t>(size);
}

// Starts the position over at 0 and notes the rate and channel count that Record uses for its
// frame and time sums. Frames thrown away here do not count as drops.
int on_prepare(snd_pcm_ioplug_t* io) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  if (failing(s)) return error_code(s);
  Device& d = device_of(io);
  d.pending.clear();
  d.running = false;
  d.paused = false;
  d.underrun = false;
  d.hw_ptr = 0;
  s.record.rate = static_cast<int>(io->rate);
  s.record.channels = static_cast<int>(io->channels);
  return 0;
}

int on_pause(snd_pcm_ioplug_t* io, int enable) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  if (failing(s)) return error_code(s);
  Device& d = device_of(io);
  const int64_t now = monotonic_ns();
  // On a pause, this credits the frames heard up to this moment. On a release, paused is still
  // set, so nothing moves and the new run starts at `now`.
  advance(s, d, now);
  if (enable) {
    d.paused = true;
    s.record.pauses++;
  } else if (d.paused) {
    d.paused = false;
    begin_run(s, d, now);
  }
  return 0;
}

// `io` is a member of the Device, so nothing may touch it after the delete. This also runs when
// the open function gives up through snd_pcm_ioplug_delete.
int on_close(snd_pcm_ioplug_t* io) {
  Device* d = &device_of(io);
  {
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    s.record.open = false;
    s.record.closed_ns = monotonic_ns();
  }
  close(io->poll_fd);
  delete d;
  return 0;
}

const snd_pcm_ioplug_callback_t kWithPause = [] {
  snd_pcm_ioplug_callback_t c{};
  c.start = on_start;
  c.stop = on_stop;
  c.pointer = on_pointer;
  c.transfer = on_transfer;
  c.prepare = on_prepare;
  c.pause = on_pause;
  c.resume = nullptr;
  c.close = on_close;
  return c;
}();

// A missing pause callback is how ALSA learns that the hardware cannot pause. It copies
// kWithPause, so it must stay below it.
const snd_pcm_ioplug_callback_t kWithoutPause = [] {
  snd_pcm_ioplug_callback_t c = kWithPause;
  c.pause = nullptr;
  return c;
}();

// Limits what a program may choose to what on_transfer can read: interleaved 16-bit little-endian
// samples. At least one channel also keeps the divisions by the channel count valid. The first
// error skips the remaining calls and is returned.
int constrain(snd_pcm_ioplug_t* io) {
  static const unsigned kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned kFormats[] = {SND_PCM_FORMAT_S16_LE};
  int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, kAccess);
  if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, kFormats);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
  return err;
}

}  // namespace

int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Runs are stored in playing order, so the last one starting at or before the frame holds it; an
// empty run gives way to the next with the same start. At 48000 Hz, frame 5280 in a run from 4800
// was heard 10 ms after that run began. Without a run or a rate the result is 0.
int64_t Record::heard_ns(int64_t frame) const {
  const Run* run = nullptr;
  for (const Run& r : runs)
    if (r.first <= frame) run = &r;
  if (!run || rate <= 0) return 0;
  return run->start_ns + (frame - run->first) * 1000000000 / rate;
}

// Clearing the record also clears the failed state, so opens succeed again. A changed can_pause
// takes effect at the next open, where the callbacks are chosen.
void set_script(const Script& script) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  s.script = script;
  s.record = {};
}

// A copy taken under the lock, so a test can examine it while playback goes on. It reaches as far
// as the last callback that advanced the device.
Record record() {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  return s.record;
}

}  // namespace test_pcm

namespace test_pcm {
namespace {

// A script in the device's configuration (fail_after, error, pause), for a
// program that cannot call set_script: it replaces the one set, if any.
void take_configured_script(snd_config_t* conf, Script* script) {
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* node = snd_config_iterator_entry(i);
    const char* id = nullptr;
    long value = 0;
    // Entries that are not integers, such as the type name, are skipped. A key that is absent
    // leaves the script's value unchanged.
    if (snd_config_get_id(node, &id) < 0 || snd_config_get_integer(node, &value) < 0) continue;
    if (std::strcmp(id, "fail_after") == 0) script->fail_after_frames = value;
    if (std::strcmp(id, "error") == 0) script->error = static_cast<int>(value);
    if (std::strcmp(id, "pause") == 0) script->can_pause = value != 0;
  }
}

}  // namespace
}  // namespace test_pcm

// Opens the device for ALSA. Until snd_pcm_ioplug_create succeeds, the Device and its descriptor
// are released here; afterwards on_close does that.
extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(kestrova_test) {
  (void)root;
  using namespace test_pcm;
  bool can_pause;
  {
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    // Applied before the script is read, so settings in the configuration also decide whether this
    // open can pause.
    take_configured_script(conf, &s.script);
    if (s.record.failed) {
      s.record.refused_opens++;
      return -ENODEV;
    }
    can_pause = s.script.can_pause;
  }
  auto* d = new Device;
  d->io.version = SND_PCM_IOPLUG_VERSION;
  d->io.name = "Kestrova test device";
  d->io.callback = can_pause ? &kWithPause : &kWithoutPause;
  d->io.private_data = d;
  d->io.mmap_rw = 0;
  d->io.poll_fd = eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);  // always ready: the device never makes a caller wait
  d->io.poll_events = POLLOUT;
  int err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
  if (err < 0) {
    close(d->io.poll_fd);
    delete d;
    return err;
  }
  err = constrain(&d->io);
  if (err < 0) {
    // Runs on_close, which closes the descriptor and deletes the Device; doing either here would
    // free it twice.
    snd_pcm_ioplug_delete(&d->io);
    return err;
  }
  {
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    // Counted only once the device is fully set up; an open that fails earlier leaves the count
    // alone.
    s.record.opens++;
    s.record.open = true;
  }
  *pcmp = d->io.pcm;
  return 0;
}

extern "C" {
// Exports the version symbol ALSA looks for when it loads a plugin.
SND_PCM_PLUGIN_SYMBOL(kestrova_test)
}
