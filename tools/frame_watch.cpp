// Watches a rectangle of an X screen and prints when its pixels change: the
// times at which a program's new frames reach the screen, seen from outside.
//
//   frame_watch X Y W H SECONDS [INTERVAL_MS]
//
// Reads the rectangle of the root window every INTERVAL_MS (2 by default)
// for SECONDS, and prints one line per change, "change T" with T the seconds
// since the start, then a summary line "changes N longest_gap G first F last
// L" (G: the longest time between two changes, or between the start and the
// first one; F, L: the times of the first and last change). Built by
// tools/view_rates.sh: c++ -O2 frame_watch.cpp -lX11.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: frame_watch X Y W H SECONDS [INTERVAL_MS]\n");
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const unsigned w = static_cast<unsigned>(std::atoi(argv[3])), h = static_cast<unsigned>(std::atoi(argv[4]));
  const double seconds = std::atof(argv[5]);
  const int interval_ms = argc == 7 ? std::atoi(argv[6]) : 2;
  if (w == 0 || h == 0 || seconds <= 0 || interval_ms <= 0) {
    std::fprintf(stderr, "frame_watch: empty rectangle, duration or interval\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines survive a stop by a signal
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "frame_watch: no display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto since_start = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  std::vector<char> previous;
  long changes = 0;
  double last = 0, first = -1, longest = 0;
  while (since_start() < seconds) {
    XImage* image = XGetImage(display, root, x, y, w, h, AllPlanes, ZPixmap);
    if (!image) {
      std::fprintf(stderr, "frame_watch: the rectangle cannot be read\n");
      XCloseDisplay(display);
      return 1;
    }
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * h;
    const double t = since_start();
    if (previous.empty()) {
      previous.assign(image->data, image->data + bytes);
    } else if (std::memcmp(previous.data(), image->data, bytes) != 0) {
      std::memcpy(previous.data(), image->data, bytes);
      ++changes;
      if (first < 0) first = t;
      if (t - last > longest) longest = t - last;
      last = t;
      std::printf("change %.3f\n", t);
    }
    XDestroyImage(image);
    std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
  }
  std::printf("changes %ld longest_gap %.3f first %.3f last %.3f\n", changes, longest, first, last);
  XCloseDisplay(display);
  return 0;
}
