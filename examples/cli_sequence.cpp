// kestrova sequence -o OUT --pattern PATTERN --count N [--first K]
//                   [--picture-period NUM/DEN] [--loop] [--audio ITEM]
//                   [--size WxH] [--period NUM/DEN]
// Numbered still pictures (PATTERN holds one integer conversion, e.g.
// "shot%03d.png") become a video of at least 30 s, over optional background
// audio that starts over at its end.
#include "cli_sequence.h"

#include <kestrova/kestrova.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli_items.h"

int run_sequence(int argc, char** argv) {
  cli::OutputSpec out;
  out.width = 640;
  out.height = 480;
  auto sequence = std::make_unique<ImageSequence>();
  memset(sequence.get(), 0, sizeof *sequence);
  sequence->picture_period_num = 1;
  sequence->picture_period_den = 1;
  sequence->first_number = 1;
  std::string pattern, audio;
  auto pair = [](const char* text, int& a, int& b, char sep) {
    char format[8] = {'%', 'd', sep, '%', 'd', 0};
    return sscanf(text, format, &a, &b) == 2 && a > 0 && b > 0;
  };
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (arg == "--loop") {
      sequence->loop = 1;
      continue;
    }
    if (!v) ok = false;
    else if (arg == "-o") out.path = v;
    else if (arg == "--pattern") pattern = v;
    else if (arg == "--count") sequence->picture_count = atoi(v);
    else if (arg == "--first") sequence->first_number = atoi(v);
    else if (arg == "--picture-period") ok = pair(v, sequence->picture_period_num, sequence->picture_period_den, '/');
    else if (arg == "--period") ok = pair(v, out.period_num, out.period_den, '/');
    else if (arg == "--size") ok = pair(v, out.width, out.height, 'x');
    else if (arg == "--audio") audio = v;
    else ok = false;
    if (!ok) {
      fprintf(stderr,
              "usage: kestrova sequence -o OUT --pattern PATTERN --count N [--first K] [--picture-period N/D]\n"
              "                         [--loop] [--audio ITEM] [--size WxH] [--period N/D]\n");
      return 2;
    }
    ++i;
  }
  if (out.path.empty() || pattern.empty() || pattern.size() >= sizeof sequence->name_pattern ||
      sequence->picture_count <= 0) {
    fprintf(stderr, "sequence needs -o, --pattern and a positive --count\n");
    return 2;
  }
  memcpy(sequence->name_pattern, pattern.c_str(), pattern.size() + 1);

  SourceItem& background = sequence->audio_item;
  if (!audio.empty()) {
    auto spec = cli::parse_item_spec(audio);
    if (!spec || !cli::make_item(*spec, background)) return 1;
  } else {
    background.size = SOURCE_ITEM_SIZE;
    background.disable_audio = 1;
    out.no_audio = true;
  }
  CodecParameter params;
  cli::fill_codec_parameter(out, background, params);

  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  if (!converter) return 1;
  int32_t status = Kestrova_ConvertFromImageOnCurThread(converter, *sequence, &params);
  const int64_t total = Kestrova_GetObjDuration(converter);
  Kestrova_DestoryObj(converter);
  if (status != 0) {
    fprintf(stderr, "sequence conversion failed (status %d); see the log in ~/Documents/Log Files\n", status);
    return 1;
  }
  printf("wrote %s: %.2f s from %d picture(s)\n", out.path.c_str(), total / 1e6, sequence->picture_count);
  return 0;
}
