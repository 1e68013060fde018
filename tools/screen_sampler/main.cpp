// Test tool: watches a rectangle of the X screen as fast as it can be read and prints, whenever
// it changes, which colours cover the points that differ from the first picture taken. Window
// tests use it to see every frame a launching window shows. Test builds only.
//
//   vorlik-screen-sampler X Y WIDTH HEIGHT STEP SECONDS
//
// Output: "ready" once the first picture is taken, then lines
//   "<ms> <changed points> <#rrggbb>:<count> ..." (most common colour first).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Area {
  int x, y, width, height, step;
};

std::vector<unsigned long> grab(Display* display, const Area& area) {
  std::vector<unsigned long> points;
  XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y,
                            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return points;
  for (int y = 0; y < area.height; y += area.step) {
    for (int x = 0; x < area.width; x += area.step) points.push_back(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return points;
}

std::string describe(const std::vector<unsigned long>& now,
                     const std::vector<unsigned long>& first) {
  std::map<unsigned long, int> colours;
  int changed = 0;
  for (size_t i = 0; i < now.size() && i < first.size(); ++i) {
    if (now[i] == first[i]) continue;
    ++changed;
    ++colours[now[i] & 0xffffff];
  }
  std::vector<std::pair<int, unsigned long>> ranked;
  for (const auto& [colour, count] : colours) ranked.emplace_back(count, colour);
  std::sort(ranked.rbegin(), ranked.rend());
  std::string text = std::to_string(changed);
  char item[32];
  for (const auto& [count, colour] : ranked) {
    std::snprintf(item, sizeof item, " #%06lx:%d", colour, count);
    text += item;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fputs("usage: vorlik-screen-sampler X Y WIDTH HEIGHT STEP SECONDS\n", stderr);
    return 2;
  }
  const Area area{std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                  std::max(1, std::atoi(argv[5]))};
  const auto limit = std::chrono::seconds(std::atoi(argv[6]));
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("cannot open the display\n", stderr);
    return 1;
  }
  const auto first = grab(display, area);
  if (first.empty()) {
    std::fputs("cannot read the screen\n", stderr);
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  std::string last;
  while (std::chrono::steady_clock::now() - start < limit) {
    const std::string now = describe(grab(display, area), first);
    if (now == last) continue;
    last = now;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::printf("%lld %s\n", static_cast<long long>(ms), now.c_str());
    std::fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}
