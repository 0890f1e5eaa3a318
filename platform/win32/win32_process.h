#pragma once

#include "platform/ports/process.h"

namespace velkaro {

class Win32Process final : public Process {
 public:
  // Flushes the standard streams and ends the process with the code; the window is not closed
  // first, so its will-be-destroyed event does not run.
  [[noreturn]] void exit(int code) override;
};

}  // namespace velkaro
