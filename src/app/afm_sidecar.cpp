// vorlik-afm on Linux: the on-device model's sidecar speaks the same command line and JSON as the
// macOS one, but there is no model behind it, so it reports itself unavailable and refuses to
// generate.
#include <cstdio>
#include <iostream>
#include <limits>
#include <string_view>

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "availability") {
    std::fputs(R"({"available":false})", stdout);
    return 0;
  }
  if (command == "generate") {
    // The request is read whole so the caller's write never meets a closed pipe.
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    std::fputs(R"({"error":"The on-device model is not available on this system."})", stdout);
    return 0;
  }
  std::fputs("usage: vorlik-afm availability | generate\n", stderr);
  return 2;
}
