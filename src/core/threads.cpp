#include "core/threads.hpp"

#include <pthread.h>

namespace vorlik {

void name_this_thread(const std::string& name) {
  constexpr std::size_t kKernelNameLimit = 15;
  // A name too long is cut rather than refused: the name is only for people looking on.
  pthread_setname_np(pthread_self(), name.substr(0, kKernelNameLimit).c_str());
}

AppError thread_start_failure(const std::string& name, const std::exception& error) {
  return AppError{500, "Cannot start thread " + name + ": " + error.what()};
}

}  // namespace vorlik
