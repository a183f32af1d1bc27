#include "preview_harness.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "kernel/kernel.h"
#include "log.h"
#include "media_fixtures.h"
#include "test_support.h"
#include "video_view.h"

namespace preview_test {

namespace {

int g_render_ends = 0;

kplat::LResult host_proc(kplat::Window window, uint32_t message, kplat::WParam wparam, kplat::LParam lparam) {
  if (message == MSG_RENDER_END) ++g_render_ends;
  return kplat::default_window_proc(window, message, wparam, lparam);
}

// Children of this process whose command is "zarnu" and that have not ended.
std::vector<int> decoder_children() {
  std::vector<int> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string command = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    if (command == "zarnu" && parent == getpid() && state != 'Z') found.push_back(pid);
  }
  closedir(proc);
  return found;
}

}  // namespace

SourceItem make_item(const std::string& media_name, int64_t start_us, int64_t end_us) {
  SourceItem item;
  std::memset(&item, 0, sizeof item);
  item.size = SOURCE_ITEM_SIZE;
  const std::string path = kestrova_test::media::media_path(media_name);
  kplat::copy_utf16(item.path, 260, kplat::utf8_to_utf16(path));
  MediaInfo* info = nullptr;
  if (Kestrova_GetMediaInfo(item.path, nullptr, &info, 0) == 0 && info) item.media_info = *info;
  item.start_time = start_us;
  item.end_time = end_us;
  item.crop_w = item.media_info.width;
  item.crop_h = item.media_info.height;
  item.audio_stream = item.media_info.default_audio_entry;
  item.volume = GAIN_UNITY;
  return item;
}

kplat::Window make_host_window(int width, int height, const std::string& title) {
  static const bool registered = kplat::register_window_class({"Preview Test Host", 0, host_proc});
  (void)registered;
  kplat::WindowCreate create;
  create.class_name = "Preview Test Host";
  create.title = title;
  create.style = kplat::kStyleVisible;
  create.x = 40 + getpid() % 600;
  create.y = 40 + (getpid() / 7) % 400;
  create.width = width;
  create.height = height;
  return kplat::create_window(create);
}

int pump() {
  int count = 0;
  kplat::Message message;
  while (kplat::peek_message(&message, kplat::kNoWindow, 0, 0, kplat::kPeekRemove)) {
    kplat::dispatch_message(message);
    ++count;
  }
  return count;
}

int render_ends() { return g_render_ends; }
void reset_render_ends() { g_render_ends = 0; }

kestrova::ConverterObj& current() { return *kestrova::global_converter_ref(); }

kplat::Window main_view_window() {
  const std::shared_ptr<kestrova::ConverterObj> c = kestrova::global_converter_ref();
  return c && c->main_view ? c->main_view->hwnd : kplat::kNoWindow;
}

bool next_picture(kplat::Window window, uint64_t after, kplat::PresentedPicture* picture) {
  return kplat::wait_presented(window, after, 5000, picture);
}

int frame_in(const kplat::PresentedPicture& p, int x, int y, int w, int h) {
  const int step = p.width * 4;
  return kestrova_test::media::frame_index_from_bgra(p.bgra.data() + static_cast<size_t>(y) * step + x * 4, w, h,
                                                     step);
}

bool black(const kplat::PresentedPicture& p, int x, int y, int w, int h) {
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col) {
      const uint8_t* px = p.bgra.data() + (static_cast<size_t>(row) * p.width + col) * 4;
      if (px[0] || px[1] || px[2]) return false;
    }
  return true;
}

int running_decoders() { return static_cast<int>(decoder_children().size()); }

int thread_count() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

void signal_decoders(int signal) {
  for (int pid : decoder_children()) kill(pid, signal);
}

std::string log_text() { return kestrova_test::read_file(kestrova::log_path()); }

int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace preview_test
