#pragma once

#include "platform/ports/process.h"

namespace velkaro {

class PosixProcess : public Process {
 public:
  // Flushes stdio and ends at once with the code: no static destructors and no atexit
  // handlers, so threads still running (GStreamer's) and objects on main's stack are not torn
  // down under each other.
  [[noreturn]] void exit(int code) override;
};

// Makes a write past the file size limit (RLIMIT_FSIZE) fail with EFBIG like a full disk,
// instead of the signal ending the program with the save half done. Called once at start.
void ignoreFileSizeSignal();

}  // namespace velkaro
