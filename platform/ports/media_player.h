#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velkaro {

enum class PlayerState { NotReady, Playing, Stopped, Paused };

// A stretch of the song's playing time, [fromMs, toMs).
struct PlayStretch {
  std::int32_t fromMs = 0;
  std::int32_t toMs = 0;
  bool operator==(const PlayStretch&) const = default;
};

// Preview playback of one song. Every call returns at once; playback runs in the background.
class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;
  // Closes whatever was open, then opens the file, stopped at its start. False when it cannot
  // be played; nothing is open then. `lengthMs` is the song's playing time as the program
  // measured it and shows it: the position never reads past it.
  virtual bool open(const std::string& path, std::int32_t lengthMs) = 0;
  // NotReady when nothing is open or the player cannot tell.
  virtual PlayerState state() = 0;
  // Position in ms; -1 when the query fails.
  virtual std::int32_t position() = 0;
  // Starts playing from the start.
  virtual void play() = 0;
  // Plays the stretches one after the other, then stops as at the end of the song. Pause and
  // resume act on them as on the song; stop, play and close drop those not yet played. The
  // position is the song's own time while they play.
  virtual void playStretches(std::span<const PlayStretch> stretches) = 0;
  // Continues a paused song where it was paused.
  virtual void resume() = 0;
  virtual void pause() = 0;
  // Stops and rewinds to the start.
  virtual void stop() = 0;
  // Harmless when nothing is open.
  virtual void close() = 0;
};

}  // namespace velkaro
