/*
 * Hands the command line to vorlik::app::run and returns its result as the exit status.
 */
#include "app/run.hpp"

int main(int argc, char** argv) {
  return vorlik::app::run(argc, argv);
}
