/*
 * Ends the process, flushing buffered C output first so nothing is lost.
 */
#include "platform/win32/win32_process.h"

#include <windows.h>

#include <cstdio>

namespace velkaro {

void Win32Process::exit(int code) {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace velkaro
