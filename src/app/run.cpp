#include "app/run.hpp"

#include <csignal>
#include <cstdio>

namespace vorlik::app {

int run(int, char**) {
  std::signal(SIGPIPE, SIG_IGN);
  std::fputs("Vorlik: the window shell is not part of this build yet\n", stderr);
  return 0;
}

}  // namespace vorlik::app
