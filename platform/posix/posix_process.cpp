/*
 * Ends the process without static teardown, and ignores SIGXFSZ so that writes past the size limit
 * fail with EFBIG.
 */
#include "platform/posix/posix_process.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace velkaro {

void PosixProcess::exit(int code) {
  // _Exit does not flush stdio buffers itself.
  std::fflush(nullptr);
  std::_Exit(code);
}

void ignoreFileSizeSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace velkaro
