#pragma once

#include <deque>
#include <functional>

#include "platform/ports/process.h"

namespace velkaro {

class PosixProcess : public Process {
 public:
  void registerCleanup(std::function<void()> routine) override;
  // Runs the clean-up, flushes stdio and ends at once with the code: no static destructors and
  // no atexit handlers, so threads still running (GStreamer's) and objects on main's stack are
  // not torn down under each other.
  [[noreturn]] void exit(int code) override;
  // For the normal way out: main calls this once the event loop has ended. Each routine runs at
  // most once whichever of this and exit() comes first or how often they are called.
  void runCleanup();

 private:
  std::deque<std::function<void()>> m_routines;
};

}  // namespace velkaro
