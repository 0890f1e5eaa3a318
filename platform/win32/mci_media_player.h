#pragma once

#include <string>

#include "platform/ports/media_player.h"

namespace velkaro {

// Preview through the Media Control Interface, the song opened as an MPEGVideo device, as
// Windows plays it. Calls come from the window's thread; playback runs in MCI's own.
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
  void resume() override;
  void pause() override;
  void stop() override;
  void close() override;

 private:
  std::wstring m_alias;
  bool m_open = false;
  std::int32_t m_lengthMs = 0;
};

}  // namespace velkaro
