#pragma once

#include <functional>

namespace velkaro {

class Process {
 public:
  virtual ~Process() = default;
  // Clean-up routines run in the order they were registered, on every way out.
  virtual void registerCleanup(std::function<void()> routine) = 0;
  // Runs the clean-up routines and ends the process with the code, without the window's
  // will-be-destroyed event. Does not return in the real program.
  virtual void exit(int code) = 0;
};

}  // namespace velkaro
