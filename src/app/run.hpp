#pragma once

namespace vorlik::app {

// The whole life of the process: start-up, the window's event loop, exit.
int run(int argc, char** argv);

}  // namespace vorlik::app
