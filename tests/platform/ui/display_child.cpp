// Child program for the display tests: its DISPLAY is set by the test. Each
// input line makes one window and answers on the output:
//   top <title>     a visible top-level window
//   child <title>   a visible child of the first top-level window
// answered by "made <title>" or "failed <title>". Ends at the end of input.
#include <cstdio>
#include <iostream>
#include <string>

#include "ui/window.h"

int main() {
  kplat::register_window_class({"Display Child", 0, kplat::default_window_proc});
  kplat::Window first_top = kplat::kNoWindow;
  std::string kind, title;
  while (std::cin >> kind >> title) {
    kplat::WindowCreate create;
    create.class_name = "Display Child";
    create.title = title;
    create.style = kplat::kStyleVisible;
    create.width = 80;
    create.height = 60;
    if (kind == "child") {
      create.parent = first_top;
      create.style |= kplat::kStyleChild;
    }
    const kplat::Window window = kplat::create_window(create);
    if (kind == "top" && first_top == kplat::kNoWindow) first_top = window;
    std::printf("%s %s\n", window != kplat::kNoWindow ? "made" : "failed", title.c_str());
    std::fflush(stdout);
  }
  return 0;
}
