// kestrova preview [--size WxH] ITEM...
// Plays the items in a window (an X11 window when DISPLAY is set) with sound.
// Keys in the terminal: space pause/resume, , and . seek 5 s back/forward,
// s snapshot to kestrova-snapshot-N.bmp, q quit.
#include "cli_preview.h"

#include <kestrova/kestrova.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli_items.h"
#include "ui/window.h"

namespace {

constexpr uint32_t kMsgKey = kplat::kMsgUser + 1;

// Raw terminal input for the key thread, restored on exit.
class RawTerminal {
 public:
  RawTerminal() {
    active_ = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (!active_) return;
    termios raw = saved_;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;  // reads return every 100 ms so the thread can stop
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  bool active() const { return active_; }

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

int run_preview(int argc, char** argv) {
  int width = 640, height = 360;
  std::vector<cli::ItemSpec> specs;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      if (sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) return 2;
    } else if (auto spec = cli::parse_item_spec(arg); spec && arg[0] != '-') {
      specs.push_back(*spec);
    } else {
      fprintf(stderr, "usage: kestrova preview [--size WxH] ITEM...\n");
      return 2;
    }
  }
  if (specs.empty()) return 2;
  std::vector<SourceItem> items(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    if (!cli::make_item(specs[i], items[i])) return 1;
  }

  kplat::register_window_class({"KestrovaPreviewHost", 0, kplat::default_window_proc});
  kplat::WindowCreate create;
  create.class_name = "KestrovaPreviewHost";
  create.title = "Kestrova preview";
  create.style = kplat::kStyleVisible;
  create.width = width;
  create.height = height;
  kplat::Window window = kplat::create_window(create);
  if (window == kplat::kNoWindow) {
    fprintf(stderr, "cannot create a window\n");
    return 1;
  }
  int32_t status = Kestrova_Render(items.data(), window, width, height, static_cast<int32_t>(items.size()), 0, 0, 0);
  if (status != 0) {
    fprintf(stderr, "preview failed (status %d); see the log in ~/Documents/Log Files\n", status);
    return 1;
  }
  Kestrova_SetMsgHWND(window);
  printf("playing %zu item(s)%s; keys: space pause, , . seek, s snapshot, q quit\n", items.size(),
         getenv("DISPLAY") ? "" : " without a display");

  RawTerminal terminal;
  std::atomic<bool> stop{false};
  std::thread keys([&] {
    if (!terminal.active()) return;
    while (!stop.load()) {
      char c;
      if (read(STDIN_FILENO, &c, 1) == 1) kplat::post_message(window, kMsgKey, static_cast<unsigned char>(c), 0);
    }
  });

  bool paused = false;
  int snapshots = 0;
  kplat::Message message;
  while (kplat::get_message(&message, kplat::kNoWindow, 0, 0)) {
    if (message.message == MSG_RENDER_END) {
      printf("end of the list\n");
      break;
    }
    if (message.message == kMsgKey) {
      const char key = static_cast<char>(message.wparam);
      if (key == 'q') break;
      if (key == ' ') {
        paused = !paused;
        paused ? Kestrova_Pause() : Kestrova_Resume();
      } else if (key == ',' || key == '.') {
        const int64_t now = Kestrova_GetCurrentTime();
        int64_t target = now + (key == '.' ? 5000000 : -5000000);
        Kestrova_RenderSeek(target < 0 ? 0 : target);
      } else if (key == 's') {
        std::string name = "kestrova-snapshot-" + std::to_string(snapshots++) + ".bmp";
        std::u16string wname = cli::wide(name);
        printf("%s %s\n", Kestrova_GetCurrentBitmap2(wname.c_str()) == 0 ? "wrote" : "could not write", name.c_str());
      }
      continue;
    }
    kplat::dispatch_message(message);
  }
  stop = true;
  keys.join();
  Kestrova_Destory();
  kplat::destroy_window(window);
  return 0;
}
