/* A small host of Kestrova in C: probes a media file, converts it, then
 * previews it in a window of its own until the preview reaches the end.
 *
 *   kestrova_c_host <input> <output> [deadline seconds]
 *
 * Without a display the window is headless and the preview still runs. The
 * program gives up (exit 1) when the deadline passes before a step ends. */
#define _POSIX_C_SOURCE 200809L

#include <kestrova/kestrova.h>
#include <kestrova/kestrova_version.h>
#include <kestrova/kestrova_window.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

/* UTF-8 to a NUL-terminated UTF-16 field of `capacity` units; 0 when it does
 * not fit or is not UTF-8. */
static int to_utf16(const char* text, kestrova_char16* field, size_t capacity) {
  const unsigned char* s = (const unsigned char*)text;
  size_t n = 0;
  while (*s) {
    uint32_t c;
    int extra;
    if (*s < 0x80) { c = *s; extra = 0; }
    else if ((*s & 0xE0) == 0xC0) { c = *s & 0x1F; extra = 1; }
    else if ((*s & 0xF0) == 0xE0) { c = *s & 0x0F; extra = 2; }
    else if ((*s & 0xF8) == 0xF0) { c = *s & 0x07; extra = 3; }
    else return 0;
    ++s;
    for (int i = 0; i < extra; ++i, ++s) {
      if ((*s & 0xC0) != 0x80) return 0;
      c = (c << 6) | (*s & 0x3F);
    }
    if (c >= 0x10000) {
      if (n + 2 >= capacity) return 0;
      c -= 0x10000;
      field[n++] = (kestrova_char16)(0xD800 + (c >> 10));
      field[n++] = (kestrova_char16)(0xDC00 + (c & 0x3FF));
    } else {
      if (n + 1 >= capacity) return 0;
      field[n++] = (kestrova_char16)c;
    }
  }
  field[n] = 0;
  return 1;
}

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

/* Pumps the thread's messages until `wanted` arrives on `window`; 0 when the
 * deadline passes or the window is gone first. */
static int pump_until(KestrovaWindow window, uint32_t wanted, double deadline) {
  const struct timespec pause = {0, 2000000};
  while (now_seconds() < deadline) {
    KestrovaMessage m;
    if (KestrovaHost_PeekMessage(&m, 0, 0, 0, 1) != 1) {
      nanosleep(&pause, NULL);
      continue;
    }
    if (m.window == window && m.message == wanted) return 1;
    if (m.window == 0 && m.message == KESTROVA_MSG_DESTROY && (KestrovaWindow)m.wparam == window) {
      fprintf(stderr, "the window was closed\n");
      return 0;
    }
    KestrovaHost_DispatchMessage(&m);
  }
  fprintf(stderr, "no message %u before the deadline\n", (unsigned)wanted);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <input> <output> [deadline seconds]\n", argv[0]);
    return 2;
  }
  const double deadline = now_seconds() + (argc > 3 ? atof(argv[3]) : 120.0);
  printf("Kestrova %s\n", KESTROVA_VERSION_STRING);

  static SourceItem item; /* the preview uses it until the reset */
  memset(&item, 0, sizeof item);
  item.size = SOURCE_ITEM_SIZE;
  if (!to_utf16(argv[1], item.path, 260)) {
    fprintf(stderr, "input path too long\n");
    return 2;
  }

  /* 1. Probe. The description stays the library's until the next probe. */
  MediaInfo* info = NULL;
  int32_t status = Kestrova_GetMediaInfo(item.path, NULL, &info, 0);
  if (status != KESTROVA_OK || !info) {
    fprintf(stderr, "probe failed: %d (see the log for the folders searched for zarnu)\n", (int)status);
    return 1;
  }
  printf("probe: %dx%d, %lld us, %d audio streams\n", (int)info->width, (int)info->height,
         (long long)info->duration, (int)info->audio_stream_count);
  item.media_info = *info;
  item.start_time = 0;
  item.end_time = info->duration;
  item.disable_video = info->has_video ? 0 : 1;
  item.audio_stream = info->default_audio_entry;
  item.disable_audio = info->audio_streams[item.audio_stream].valid ? 0 : 1;
  item.crop_w = info->width;
  item.crop_h = info->height;
  item.volume = GAIN_UNITY;

  KestrovaWindow window = KestrovaHost_CreateWindow("Kestrova C host", 320, 240, 1);
  if (!window) {
    fprintf(stderr, "no window\n");
    return 1;
  }

  /* 2. Convert; the end arrives as MSG_CONVERT_END on our window. */
  static CodecParameter params;
  memset(&params, 0, sizeof params);
  if (!to_utf16(argv[2], params.output_path, 256)) {
    fprintf(stderr, "output path too long\n");
    return 2;
  }
  params.frame_period_num = 1;
  params.frame_period_den = 25;
  params.width = info->width;
  params.height = info->height;
  params.sample_rate = 44100;
  params.channels = 2;
  params.sample_bits = 16;
  params.disable_video = item.disable_video;
  params.disable_audio = item.disable_audio;
  status = Kestrova_Convert(&item, 1, &params, 0, 0, 0, window);
  if (status != KESTROVA_OK) {
    fprintf(stderr, "conversion did not start: %d\n", (int)status);
    return 1;
  }
  if (!pump_until(window, MSG_CONVERT_END, deadline)) return 1;
  struct stat st;
  if (stat(argv[2], &st) != 0 || st.st_size == 0) {
    fprintf(stderr, "conversion ended without an output file\n");
    return 1;
  }
  printf("converted: %lld bytes\n", (long long)st.st_size);

  /* 3. Preview in our window until MSG_RENDER_END. */
  status = Kestrova_Render(&item, window, 320, 240, 1, 0, 0, 0);
  if (status != KESTROVA_OK) {
    fprintf(stderr, "preview did not start: %d\n", (int)status);
    return 1;
  }
  Kestrova_SetMsgHWND(window);
  if (!pump_until(window, MSG_RENDER_END, deadline)) return 1;
  printf("preview ended at %lld us\n", (long long)Kestrova_GetCurrentTime());

  Kestrova_Destory();
  KestrovaHost_DestroyWindow(window);
  return 0;
}
