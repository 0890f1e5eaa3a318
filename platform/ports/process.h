#pragma once

namespace velkaro {

class Process {
 public:
  virtual ~Process() = default;
  // Ends the process with the code at once, without the window's will-be-destroyed event.
  // Does not return in the real program.
  virtual void exit(int code) = 0;
};

}  // namespace velkaro
