#include "platform/posix/posix_process.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace velkaro {

void PosixProcess::registerCleanup(std::function<void()> routine) {
  m_routines.push_back(std::move(routine));
}

void PosixProcess::runCleanup() {
  // Each routine leaves the list before it runs, so a routine that itself calls exit() lets the
  // remaining ones run in order and none runs twice.
  while (!m_routines.empty()) {
    std::function<void()> routine = std::move(m_routines.front());
    m_routines.pop_front();
    if (routine) {
      routine();
    }
  }
}

void PosixProcess::exit(int code) {
  runCleanup();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace velkaro
