// What a window manager and a screen grabber do, for the end-to-end runs on
// a bare Xvfb server (no window manager):
//
//   x11_tool close TITLE        sends the close request of a title-bar close
//                               button (WM_DELETE_WINDOW) to the top-level
//                               window whose name starts with TITLE
//   x11_tool kill TITLE         has the server close the connection of the
//                               client that owns that window (as xkill does):
//                               the client sees a fatal IO error
//   x11_tool shot TITLE FILE [X0 Y0 X1 Y1]
//                               writes that window's pixels (or the region,
//                               X1 and Y1 excluded) as a binary PPM, read from
//                               the server: what is on the screen now, not a
//                               frame the program was asked to draw
//   x11_tool painted TITLE X Y RRGGBB
//                               waits until the window's pixel at (X, Y) has
//                               that colour: a frame the program painted is
//                               on the screen (a window just mapped shows
//                               nothing of the program yet)
//
// Each waits for the window, and painted for the colour, as long as a busy
// machine may need: up to 120 s, a bound for one that never comes. Exit code
// 0 on success.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr auto kPatience = std::chrono::seconds(120);

// One channel of a pixel, 0 … 255, by its mask.
unsigned channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0u;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255u / max);
}

Window find_window(Display* d, const std::string& title) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(d, children[i], &name) && name) {
          if (std::strncmp(name, title.c_str(), title.size()) == 0 && XGetWindowAttributes(d, children[i], &a) &&
              a.map_state == IsViewable) {
            found = children[i];
          }
          XFree(name);
        }
      }
      if (children) XFree(children);
    }
    if (found || std::chrono::steady_clock::now() > end) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int close_window(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(d, w, False, NoEventMask, &e)) return 1;
  XSync(d, False);
  return 0;
}

// The window's pixel at (x, y) as rrggbb; empty when it cannot be read.
std::string pixel(Display* d, Window w, int x, int y) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || x < 0 || y < 0 || x >= a.width || y >= a.height) return {};
  XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return {};
  const unsigned long p = XGetPixel(image, 0, 0);
  unsigned rgb[3] = {0, 0, 0};
  const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
  for (int k = 0; k < 3; ++k) rgb[k] = channel(p, masks[k]);
  XDestroyImage(image);
  char text[7];
  std::snprintf(text, sizeof text, "%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

int wait_for_pixel(Display* d, Window w, int x, int y, const std::string& colour) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  std::string seen;
  for (;;) {
    seen = pixel(d, w, x, y);
    if (seen == colour) return 0;
    if (std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "x11_tool: pixel (%d, %d) is %s, not %s\n", x, y, seen.c_str(), colour.c_str());
  return 1;
}

int shot(Display* d, Window w, const char* path, int x0, int y0, int x1, int y1) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return 1;
  if (x1 <= x0 || y1 <= y0) {
    x0 = y0 = 0;
    x1 = a.width;
    y1 = a.height;
  }
  if (x0 < 0 || y0 < 0 || x1 > a.width || y1 > a.height) return 1;
  const unsigned width = static_cast<unsigned>(x1 - x0), height = static_cast<unsigned>(y1 - y0);
  XImage* image = XGetImage(d, w, x0, y0, width, height, AllPlanes, ZPixmap);
  if (!image) return 1;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  std::fprintf(f, "P6\n%u %u\n255\n", width, height);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      const unsigned char rgb[3] = {static_cast<unsigned char>(channel(p, image->red_mask)),
                                    static_cast<unsigned char>(channel(p, image->green_mask)),
                                    static_cast<unsigned char>(channel(p, image->blue_mask))};
      std::fwrite(rgb, 1, 3, f);
    }
  }
  XDestroyImage(image);
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: x11_tool close|kill TITLE | x11_tool shot TITLE FILE [X0 Y0 X1 Y1] | "
                 "x11_tool painted TITLE X Y RRGGBB\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "x11_tool: no display\n");
    return 1;
  }
  const std::string command = argv[1];
  const Window w = find_window(d, argv[2]);
  int status = 1;
  if (!w) {
    std::fprintf(stderr, "x11_tool: no window named %s\n", argv[2]);
  } else if (command == "close") {
    status = close_window(d, w);
  } else if (command == "kill") {
    XKillClient(d, w);
    XSync(d, False);
    status = 0;
  } else if (command == "painted" && argc == 6) {
    status = wait_for_pixel(d, w, std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
  } else if (command == "shot" && argc >= 4) {
    int r[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && argc >= 8; ++i) r[i] = std::atoi(argv[4 + i]);
    status = shot(d, w, argv[3], r[0], r[1], r[2], r[3]);
  } else {
    status = 2;
  }
  XCloseDisplay(d);
  return status;
}
