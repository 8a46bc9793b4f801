#include "process_exit.h"

#include <unistd.h>

#include <cstdio>

namespace vorund {

void ExitProcess(int status) {
  // Log entries are written with one write() each and need no flush; the C streams may hold
  // buffered output (a -version line sent to a pipe, for example).
  std::fflush(nullptr);
  ::_exit(status);
}

void exitConfigurationError() { ExitProcess(kExitConfigurationError); }

void dieWithSignal(int /*signal*/) { ExitProcess(kExitSignal); }

}  // namespace vorund
