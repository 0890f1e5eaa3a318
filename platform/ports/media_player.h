#pragma once

#include <cstdint>
#include <string>

namespace velkaro {

enum PlayerState : int { kNotReady = 0, kPlaying = 1, kStopped = 2, kPaused = 3 };

class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;
  // Closes whatever was open, then opens the file. On failure nothing is open.
  virtual bool open(const std::string& path) = 0;
  // Playing time in ms; 0 when nothing is open or the query fails.
  virtual std::int32_t length() = 0;
  // 1 playing, 2 stopped, 3 paused, 0 otherwise and when nothing is open.
  virtual int state() = 0;
  // Position in ms; -1 when the query fails.
  virtual std::int32_t position() = 0;
  // -1 continues from the current position; any other value starts there. Clears the pause
  // toggle. 1 on success, 0 on failure.
  virtual int play(std::int32_t fromMs) = 0;
  // Pauses and resumes alternately; the toggle flips even when the command fails.
  virtual int pause() = 0;
  // Stops and, only when that succeeded, rewinds to the start.
  virtual int stop() = 0;
  // Harmless when nothing is open.
  virtual void close() = 0;
};

}  // namespace velkaro
