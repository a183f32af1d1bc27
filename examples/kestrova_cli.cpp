// kestrova: a command-line host of the Kestrova library.
//
//   kestrova probe FILE [--thumbnail OUT.bmp]
//   kestrova convert -o OUT [options] ITEM...
//       ITEM is FILE, FILE@START or FILE@START-END (seconds)
//       --size WxH  --period NUM/DEN  --format NAME  --vcodec NAME  --acodec NAME
//       --rate HZ  --channels N  --segment SECONDS  --no-video  --no-audio
//   kestrova preview [--size WxH] ITEM...
//   kestrova sequence -o OUT --pattern PATTERN --count N [options]
#include <kestrova/kestrova.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli_items.h"
#include "cli_preview.h"
#include "cli_sequence.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: kestrova probe FILE [--thumbnail OUT.bmp]\n"
          "       kestrova convert -o OUT [--size WxH] [--period NUM/DEN] [--format F] [--vcodec C]\n"
          "                        [--acodec C] [--rate HZ] [--channels N] [--segment SECONDS]\n"
          "                        [--no-video] [--no-audio] ITEM...   (ITEM: FILE[@START[-END]])\n"
          "       kestrova preview [--size WxH] ITEM...\n"
          "       kestrova sequence -o OUT --pattern PATTERN --count N [--first K] [--picture-period N/D]\n"
          "                         [--loop] [--audio ITEM] [--size WxH] [--period N/D]\n");
  return 2;
}

int probe(int argc, char** argv) {
  if (argc < 1) return usage();
  std::string path = argv[0], thumbnail;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--thumbnail") && i + 1 < argc)
      thumbnail = argv[++i];
    else
      return usage();
  }
  std::u16string wpath = cli::wide(path), wthumb = cli::wide(thumbnail);
  MediaInfo* info = nullptr;
  int32_t status = Kestrova_GetMediaInfo(wpath.c_str(), thumbnail.empty() ? nullptr : wthumb.c_str(), &info, 0);
  if (status != 0 || !info) {
    fprintf(stderr, "%s: cannot probe (status %d)\n", path.c_str(), status);
    return 1;
  }
  printf("%s\n  duration  %.3f s%s\n", path.c_str(), info->duration / 1e6, info->seekable ? "" : " (not seekable)");
  if (info->has_video) {
    printf("  video     %dx%d (coded %dx%d, pixel format %d), %d/%d fps\n", info->width, info->height,
           info->coded_width, info->coded_height, info->pixel_format, info->frame_rate_num, info->frame_rate_den);
  } else {
    printf("  video     none\n");
  }
  printf("  audio     %d stream(s)\n", info->audio_stream_count);
  for (int k = 0; k < MAX_AUDIO_STREAMS; ++k) {
    const AudioStreamEntry& e = info->audio_streams[k];
    if (!e.valid) continue;
    printf("    %c %-20.32s stream %d, %d Hz, %d ch, %d bit\n", k == info->default_audio_entry ? '*' : ' ', e.label,
           e.stream_index, e.sample_rate, e.channels, e.bits_per_sample);
  }
  if (info->has_video) printf("  thumbnail %.260s\n", info->thumbnail_path);
  return 0;
}

bool parse_pair(const char* text, char separator, int& a, int& b) {
  char tail = 0;
  char format[16];
  snprintf(format, sizeof format, "%%d%c%%d%%c", separator);
  return sscanf(text, format, &a, &b, &tail) == 2 && a > 0 && b > 0;
}

int convert(int argc, char** argv) {
  cli::OutputSpec out;
  std::vector<cli::ItemSpec> specs;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "-o" && (v = value())) {
      out.path = v;
    } else if (arg == "--size" && (v = value())) {
      if (!parse_pair(v, 'x', out.width, out.height)) return usage();
    } else if (arg == "--period" && (v = value())) {
      if (!parse_pair(v, '/', out.period_num, out.period_den)) return usage();
    } else if (arg == "--format" && (v = value())) {
      out.format = v;
    } else if (arg == "--vcodec" && (v = value())) {
      out.video_codec = v;
    } else if (arg == "--acodec" && (v = value())) {
      out.audio_codec = v;
    } else if (arg == "--rate" && (v = value())) {
      out.sample_rate = atoi(v);
    } else if (arg == "--channels" && (v = value())) {
      out.channels = atoi(v);
    } else if (arg == "--segment" && (v = value())) {
      out.segment_seconds = atof(v);
    } else if (arg == "--no-video") {
      out.no_video = true;
    } else if (arg == "--no-audio") {
      out.no_audio = true;
    } else if (!arg.empty() && arg[0] != '-') {
      auto spec = cli::parse_item_spec(arg);
      if (!spec) {
        fprintf(stderr, "bad item: %s\n", arg.c_str());
        return 2;
      }
      specs.push_back(*spec);
    } else {
      return usage();
    }
  }
  if (out.path.empty() || specs.empty()) return usage();

  std::vector<SourceItem> items(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    if (!cli::make_item(specs[i], items[i])) return 1;
  }
  CodecParameter params;
  cli::fill_codec_parameter(out, items[0], params);

  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  if (!converter) return 1;
  std::atomic<bool> done{false};
  std::thread progress([&] {
    if (!isatty(STDERR_FILENO)) return;
    while (!done.load()) {
      int64_t now = Kestrova_GetObjCurrentTime(converter), total = Kestrova_GetObjDuration(converter);
      if (total > 0) fprintf(stderr, "\r%5.1f / %.1f s", now / 1e6, total / 1e6);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    fprintf(stderr, "\r                         \r");
  });
  const auto started = std::chrono::steady_clock::now();
  int32_t status = Kestrova_ConvertOnCurThread(converter, items.data(), static_cast<int32_t>(items.size()), &params, 0,
                                               0, 0, 0);
  done = true;
  progress.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const int64_t converted = Kestrova_GetObjCurrentTime(converter), total = Kestrova_GetObjDuration(converter);
  Kestrova_DestoryObj(converter);
  if (status != 0) {
    fprintf(stderr, "conversion failed to start (status %d); see the log in ~/Documents/Log Files\n", status);
    return 1;
  }
  printf("wrote %s: %.2f s of %.2f s from %zu item(s) in %.1f s\n", out.path.c_str(), converted / 1e6, total / 1e6,
         items.size(), seconds);
  if (out.segment_seconds >= 1) printf("  (numbered segments: %s with _0, _1, ... before the extension)\n", out.path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  if (command == "probe") return probe(argc - 2, argv + 2);
  if (command == "convert") return convert(argc - 2, argv + 2);
  if (command == "preview") return run_preview(argc - 2, argv + 2);
  if (command == "sequence") return run_sequence(argc - 2, argv + 2);
  return usage();
}
