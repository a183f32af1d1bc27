// kestrova preview ITEM...: plays the items in a window with sound.
#include <unistd.h>


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli_causes.h"
#include "cli_commands.h"
#include "cli_display.h"
#include "cli_interrupt.h"
#include "cli_items.h"
#include "cli_progress.h"
#include "cli_quit_guard.h"
#include "cli_terminal.h"
#include "ui/window.h"

namespace cli {

// The key help repeats by hand what key_of_char, key_of_virtual and kSeekStepUs decide, so a
// change there needs one here.
const CommandSpec kPreviewCommand = {
    "preview",
    "ITEM...",
    "Plays the items one after the other with sound.\n"
    "The pictures show in a window when a display is there.\n"
    "An ITEM is FILE, FILE@START or FILE@START-END (seconds).",
    {{"--size", "-s", "WxH", "size of the picture area (default 640x360)"},
     {"--crop", nullptr, nullptr, "show the crop editor: the whole picture with a crop rectangle to drag,\n"
                                  "                            and beside it the result"},
     {"--volume", nullptr, "PERCENT", "starting volume, 0 to 100 (default 100)"}},
    "keys (in the terminal or the window):\n"
    "  space             pause / play\n"
    "  left, right, , .  seek 5 s back / forward      home, 0  back to the start\n"
    "  up, down, + -     volume up / down by 10 %\n"
    "  s                 snapshot of the current picture (kestrova-snapshot-N.bmp,\n"
    "                    never replacing a file)\n"
    "  q, escape         quit (also Ctrl-C or closing the window)\n"
    "At the end of the list the last picture stays until you quit, so you can seek back\n"
    "(without a window and with its input ended, the preview quits there).\n"};

namespace {

// Posted by the interrupt action, so that player.quit is set by the message loop and not from
// another thread.
constexpr uint32_t kMsgQuitRequest = kplat::kMsgUser + 1;
constexpr uintptr_t kStatusTimer = 77;
constexpr int64_t kSeekStepUs = 5000000;
// How long a quit may wait for the window's thread before the decoder that
// holds it is ended: a preview step normally takes a few milliseconds.
constexpr std::chrono::milliseconds kQuitGrace{2000};

enum class Key { Nothing, Pause, Back, Forward, Start, Louder, Softer, Snapshot, Quit };

// Serves the message loop and also the terminal callback, which uses it to spot a quit key. 27 is
// Escape; '=' counts as louder because it shares a key with '+' on many keyboards.
Key key_of_char(unsigned c) {
  switch (c) {
    case ' ': return Key::Pause;
    case ',': return Key::Back;
    case '.': return Key::Forward;
    case '0': return Key::Start;
    case '+': case '=': return Key::Louder;
    case '-': return Key::Softer;
    case 's': case 'S': return Key::Snapshot;
    case 'q': case 'Q': case 27: return Key::Quit;
    default: return Key::Nothing;
  }
}

// Only keys without a character belong here: a key that also arrives as kMsgChar would act twice.
Key key_of_virtual(kplat::WParam k) {
  if (k == kplat::kKeyLeft) return Key::Back;
  if (k == kplat::kKeyRight) return Key::Forward;
  if (k == kplat::kKeyUp) return Key::Louder;
  if (k == kplat::kKeyDown) return Key::Softer;
  if (k == kplat::kKeyHome) return Key::Start;
  return Key::Nothing;
}

// Takes the lowest free number: with 1 and 3 present it gives 2. symlink_status does not follow
// links, so a dangling link also counts as taken and is not written through.
std::string free_snapshot_name() {
  for (int n = 1;; ++n) {
    const std::string name = absolute_path("kestrova-snapshot-" + std::to_string(n) + ".bmp");
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(name, error))) return name;
  }
}

std::string render_failure(int32_t status) {
  switch (status) {
    case RENDER_ERR_MEMORY:
    case RENDER_ERR_FRAME_MEMORY: return "not enough memory; close other programs or use a smaller --size";
    case RENDER_ERR_WINDOW: return "its window could not be created; check the display";
    case RENDER_ERR_GRAPHICS: return "the picture output could not be set up; check the display";
    default: return "the library refused the items; check them with 'kestrova probe'";
  }
}

// The display, held open until the preview ends; none without DISPLAY.
std::unique_ptr<DisplayHold> check_display() {
  // An empty DISPLAY counts as unset. The null result is what run_preview later reads as "there is
  // no window", while a display that is named but does not open is an error.
  const char* name = getenv("DISPLAY");
  if (!name || !*name) {
    fprintf(stderr, "kestrova: no display (DISPLAY is not set): playing without a picture\n");
    return nullptr;
  }
  auto display = std::make_unique<DisplayHold>();
  if (!display->opened())
    throw Failure(std::string("cannot open the display '") + name +
                  "'; check DISPLAY, or unset it to play without a picture");
  return display;
}

// The library logs a preview decoder that died or stopped answering and
// plays on with the item's last picture and no sound: the host says so.
class DecoderFailures {
 public:
  // Keeps a reference, so the mark must outlive this object.
  explicit DecoderFailures(const LogMark& mark) : mark_(mark) {}
  // Prints each failure logged since the mark once; `ended_at_quit`: the
  // quit guard ended a decoder that held the quit.
  void report(bool ended_at_quit) {
    // Called on every status tick and once more after the loop. For "Decoder of item 2 died early"
    // the item is the text up to the next space, "2", and the cause becomes "it died early".
    static const std::string kPrefix = "Decoder of item ";
    for (const std::string& line : mark_.failures()) {
      // rfind from position 0 is a prefix test. Whole lines are remembered, so a line that stays
      // in the log is printed on the first tick only.
      if (line.rfind(kPrefix, 0) != 0 || std::find(lines_.begin(), lines_.end(), line) != lines_.end()) continue;
      lines_.push_back(line);
      const std::string item = line.substr(kPrefix.size(), line.find(' ', kPrefix.size()) - kPrefix.size());
      std::string cause = "it " + line.substr(kPrefix.size() + item.size() + 1);
      // Lines reported earlier were skipped above, so only a death first seen at the quit gets
      // this wording.
      if (ended_at_quit && line.find(" died ") != std::string::npos)
        cause = "it stopped answering and was ended at the quit";
      print("the decoder of item " + item + " failed: " + cause + "; the rest of the item is frozen and silent");
    }
    // The guard ended a decoder but no matching line was ever logged. The empty entry makes any()
    // true, and with it the exit code 1.
    if (ended_at_quit && lines_.empty()) {
      lines_.push_back({});
      print("a decoder failed: it stopped answering and was ended at the quit");
    }
  }
  bool any() const { return !lines_.empty(); }

 private:
  static void print(const std::string& text) {
    fprintf(stderr, "%skestrova: %s\n", isatty(STDERR_FILENO) ? "\r\033[K" : "", text.c_str());
  }
  const LogMark& mark_;
  std::vector<std::string> lines_;  // reported
};

// The playback state and the steps that change it, used from the message loop's thread only, hence
// without a lock. run_preview fills it by position, so the order of the members matters.
struct Player {
  std::vector<SourceItem>& items;
  bool status_line = isatty(STDERR_FILENO);
  bool paused = false, at_end = false, quit = false;
  int volume = 100;
  std::string crop;  // "  crop x,y WxH" after the mouse changed it

  void clear_status() {
    if (status_line) fputs("\r\033[K", stderr);
  }
  // Rewrites one terminal line in place; the erase at its end removes what a longer earlier text
  // left behind.
  void show_status() {
    if (!status_line) return;
    const int64_t total = Kestrova_GetDuration();
    const int64_t now = std::min(Kestrova_GetCurrentTime(), total);  // the last tick runs past the end
    fprintf(stderr, "\r  %s / %s  volume %d%%%s%s%s\033[K", clock_text(now / 1e6).c_str(),
            clock_text(total / 1e6).c_str(), volume, paused ? "  paused" : "",
            at_end ? "  end of the list (seek back, or q)" : "", crop.c_str());
    fflush(stderr);
  }
  // Clamps to the list: going back 5 s from 3 s asks for -2 s and lands on 0. Clearing at_end also
  // keeps the preview from quitting by itself until the end is reached again.
  void seek(int64_t target) {
    const int64_t total = Kestrova_GetDuration();
    if (target > total) target = total;
    Kestrova_RenderSeek(target < 0 ? 0 : target);
    at_end = false;
  }
  void snapshot() {
    const std::string name = free_snapshot_name();
    const std::u16string wname = wide(name);
    clear_status();
    // A status of 0 is not enough: the file must also pass input_problem before success is
    // claimed.
    if (Kestrova_GetCurrentBitmap2(wname.c_str()) == 0 && input_problem(name).empty())
      printf("wrote snapshot %s\n", name.c_str());
    else
      fprintf(stderr, "kestrova: no snapshot: there is no picture at this moment, or %s cannot be written\n",
              name.c_str());
    fflush(stdout);
  }
  void handle(Key key) {
    switch (key) {
      case Key::Pause:
        paused = !paused;
        paused ? Kestrova_Pause() : Kestrova_Resume();
        break;
      case Key::Back: seek(Kestrova_GetCurrentTime() - kSeekStepUs); break;
      case Key::Forward: seek(Kestrova_GetCurrentTime() + kSeekStepUs); break;
      case Key::Start: seek(0); break;
      case Key::Louder:
      case Key::Softer:
        // Clamped at each step, so 95 goes up to 100 and the next step down gives 90.
        volume = std::clamp(volume + (key == Key::Louder ? 10 : -10), 0, 100);
        Kestrova_Render_SetVolume(volume);
        break;
      case Key::Snapshot: snapshot(); break;
      case Key::Quit: quit = true; break;
      case Key::Nothing: break;
    }
    show_status();
  }
};

// Makes a top-level window when the parent is kNoWindow, otherwise a child placed at x inside its
// parent.
kplat::Window make_window(const char* title, kplat::Window parent, int x, int width, int height) {
  kplat::WindowCreate create;
  create.class_name = "KestrovaPreviewHost";
  create.title = title;
  create.style = kplat::kStyleVisible | (parent ? kplat::kStyleChild : 0);
  create.parent = parent;
  create.x = x;
  create.width = width;
  create.height = height;
  return kplat::create_window(create);
}

}  // namespace

int run_preview(const Arguments& args) {
  if (args.operands().empty()) throw UsageError("preview needs at least one ITEM");
  int width = 640, height = 360;
  if (const std::string* v = args.value("--size")) std::tie(width, height) = parse_pair("--size", *v, 'x');
  const bool crop_editor = args.flag("--crop");
  std::vector<SourceItem> items;
  std::vector<ItemSpec> specs;
  // All words are parsed before the first file is probed, so a malformed trim in the last item is
  // reported without waiting for the others.
  for (const std::string& word : args.operands()) specs.push_back(parse_item_spec(word));
  Player player{items, isatty(STDERR_FILENO) != 0, false, false, false, 100, {}};
  if (const std::string* v = args.value("--volume")) player.volume = parse_int("--volume", *v, 0, 100);
  for (const ItemSpec& spec : specs) items.push_back(make_item(spec));
  const std::unique_ptr<DisplayHold> display = check_display();

  kplat::register_window_class({"KestrovaPreviewHost", 0, kplat::default_window_proc});
  constexpr int kGap = 8;
  const std::string title =
      "Kestrova preview: " + args.operands()[0] + (args.operands().size() > 1 ? " ..." : "");
  // With the crop editor two views stand side by side: at 640 wide the host is 2 * 640 + 8 = 1288
  // wide and the result starts at 648.
  const kplat::Window host =
      make_window(title.c_str(), kplat::kNoWindow, 0, crop_editor ? 2 * width + kGap : width, height);
  if (host == kplat::kNoWindow) throw Failure("cannot create the preview window; check the display");
  // Without the crop editor the host itself is the picture area, and the library gets no result
  // view.
  kplat::Window main_view = host, result_view = kplat::kNoWindow;
  if (crop_editor) {
    main_view = make_window("", host, 0, width, height);
    result_view = make_window("", host, width + kGap, width, height);
  }
  // Taken before Kestrova_Render, so that sound and decoder failures logged while it starts are
  // found too.
  const LogMark mark;
  const int32_t status = Kestrova_Render(items.data(), main_view, width, height, static_cast<int32_t>(items.size()),
                                         result_view, crop_editor ? width : 0, crop_editor ? height : 0);
  // The window is a plain handle that nothing destroys on a throw, so it goes first.
  if (status != 0) {
    kplat::destroy_window(host);
    throw Failure("cannot start the preview: " + render_failure(status));
  }
  Kestrova_SetMsgHWND(host);
  Kestrova_Render_SetVolume(player.volume);
  if (mark.logged("AudioRenderInit"))
    fprintf(stderr, "kestrova: no sound device could be opened: playing without sound\n");

  DecoderFailures failures(mark);
  bool sound_lost = false;  // the library logged that the sound device failed while playing
  // Shared, because the interrupt action runs on a detached thread that on_interrupt(nullptr) does
  // not wait for: its copy may outlive this call.
  const auto guard = std::make_shared<QuitGuard>(kQuitGrace);
  // Touches no player state, only posts to the loop. The guard is told as well, since a loop held
  // up by a decoder would not get to the message.
  on_interrupt([host, guard] {
    kplat::post_message(host, kMsgQuitRequest, 0, 0);
    guard->quit_asked();
  });
  // Only now that an interrupt quits the preview in order: a signal sent as
  // soon as this line is seen must not find the process without its action.
  printf("playing %zu item(s), %s in all%s; keys: space pause, arrows or , . seek, + - volume, s snapshot, q quit\n",
         items.size(), clock_text(Kestrova_GetDuration() / 1e6).c_str(), crop_editor ? "; drag the rectangle to crop" : "");
  fflush(stdout);
  // The tick every 200 ms refreshes the status line and is also where decoder and sound failures
  // are noticed.
  kplat::set_timer(host, kStatusTimer, 200, nullptr);
  {
    // The callback does not quit by itself, it only tells the guard. The enclosing block ends keys
    // before the teardown and the closing messages.
    TerminalKeys keys(host, [guard](unsigned char c) {
      if (key_of_char(c) == Key::Quit) guard->quit_asked();
    });
    // Without a window and with the input at its end nothing could ever
    // quit the preview at the end of the list: it quits by itself then.
    const auto nothing_can_quit = [&] {
      // Prints when it returns true, so its result must go into player.quit. It is asked at the
      // end of the list and again on each tick, as the input may end later than the list.
      if (display || !player.at_end || !keys.ended()) return false;
      player.clear_status();
      printf("end of the list: quitting, as there is no window and the input has ended\n");
      return true;
    };
    kplat::Message message;
    while (!player.quit && kplat::get_message(&message, kplat::kNoWindow, 0, 0)) {
      switch (message.message) {
        // In this switch continue goes back to the loop condition, which tests quit, and skips the
        // dispatch; break goes on to the dispatch below.
        case kMsgQuitRequest: player.quit = true; continue;
        case MSG_RENDER_END:
          player.at_end = true;
          player.show_status();
          player.quit = nothing_can_quit();
          continue;
        // Each parameter packs two values, the second in the low 16 bits: wparam 0x0064001E and
        // lparam 0x014000B4 give "crop 100,30 320x180".
        case MSG_CROP_CHANGED: {
          char text[64];
          snprintf(text, sizeof text, "  crop %d,%d %dx%d", static_cast<int>(message.wparam >> 16),
                   static_cast<int>(message.wparam & 0xFFFF), static_cast<int>(message.lparam >> 16),
                   static_cast<int>(message.lparam & 0xFFFF));
          player.crop = text;
          continue;
        }
        case kplat::kMsgChar: player.handle(key_of_char(static_cast<unsigned>(message.wparam))); continue;
        case kplat::kMsgKeyDown: player.handle(key_of_virtual(message.wparam)); continue;
        case kplat::kMsgClose:  // the window manager asks to close it
        case kplat::kMsgDestroy:  // also as a thread message naming the window
          // Without a window in the message, wparam names the one meant. The same messages for the
          // crop editor's child views do not quit.
          if (message.window == host || (message.window == kplat::kNoWindow && message.wparam == host))
            player.quit = true;
          break;
        case kplat::kMsgTimer:
          if (message.window == host && message.wparam == kStatusTimer) {
            failures.report(false);
            // The log line stays after the mark for good, so sound_lost keeps the notice from
            // returning on every tick.
            if (!sound_lost && mark.logged("Sound device lost")) {
              sound_lost = true;
              fprintf(stderr, "%skestrova: the sound device failed: playing without sound\n",
                      isatty(STDERR_FILENO) ? "\r\033[K" : "");
            }
            player.show_status();
            player.quit = nothing_can_quit();
            continue;
          }
          break;
        default: break;
      }
      // Leaves before the dispatch, so a close request does not reach the default procedure and
      // the host is destroyed in the cleanup below.
      if (player.quit) break;
      kplat::dispatch_message(message);
      // A window the layer destroyed (closed by the window manager) ends the preview.
      if (!kplat::is_window(host)) player.quit = true;
    }
  }
  guard->loop_left();
  // From here on a first signal ends the process at once, as no action is installed.
  on_interrupt(nullptr);
  player.clear_status();
  Kestrova_Destory();
  // Comes after Kestrova_Destory, so that failures logged during the teardown are still reported
  // and counted in the exit code.
  failures.report(guard->ended_decoder());
  // The host is already gone when the loop ended because the window was destroyed.
  if (kplat::is_window(host)) {
    kplat::kill_timer(host, kStatusTimer);
    kplat::destroy_window(host);
  }
  // The text starts with two spaces; skipping one gives "last crop 100,30 320x180".
  if (!player.crop.empty()) printf("last%s\n", player.crop.c_str() + 1);
  const int signal = interrupt_signal();
  // A signal outranks a decoder failure: SIGINT gives 130 even if a decoder died, and without a
  // signal the failure gives 1.
  return signal ? 128 + signal : failures.any() ? 1 : 0;
}

}  // namespace cli
