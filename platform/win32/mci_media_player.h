#pragma once

#include <deque>
#include <optional>
#include <string>

#include "platform/ports/media_player.h"

namespace velkaro {

// Preview through the Media Control Interface, the song opened as an MPEGVideo device, as
// Windows plays it. Calls come from the window's thread; playback runs in MCI's own.
// Stretches are played one "play from A to B" at a time: MCI stops at each one's end by itself,
// and the next is started when the player is next asked how it is (the window asks once a
// second), so that the program needs no clock of its own for them.
class MciMediaPlayer final : public MediaPlayer {
 public:
  MciMediaPlayer();
  MciMediaPlayer(const MciMediaPlayer&) = delete;
  MciMediaPlayer& operator=(const MciMediaPlayer&) = delete;
  ~MciMediaPlayer() override;

  bool open(const std::string& path, std::int32_t lengthMs) override;
  PlayerState state() override;
  std::int32_t position() override;
  void play() override;
  void playStretches(std::span<const PlayStretch> stretches) override;
  void resume() override;
  void pause() override;
  void stop() override;
  void close() override;

 private:
  std::optional<std::wstring> mode();
  // Where one stretch has ended and another waits, starts it.
  void followStretches();
  // Starts the first waiting stretch that MCI takes; false when none does.
  bool startNextStretch();

  std::wstring m_alias;
  bool m_open = false;
  std::int32_t m_lengthMs = 0;
  // The stretches not yet started.
  std::deque<PlayStretch> m_stretches;
  // A stretch moved the point where MCI stops playing away from the song's end, and it stays
  // there for a later play that names none.
  bool m_endMoved = false;
};

}  // namespace velkaro
