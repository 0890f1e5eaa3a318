#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ports/media_player.h"

namespace velkaro {

// The media player: libmpg123 reads the playing time when a song is opened, and a GStreamer
// playbin, built on the first play, previews it. Every call comes from one thread and returns
// within a couple of seconds at most; GStreamer's streaming threads stay inside.
class GstMediaPlayer : public MediaPlayer {
 public:
  GstMediaPlayer();
  ~GstMediaPlayer() override;
  GstMediaPlayer(const GstMediaPlayer&) = delete;
  GstMediaPlayer& operator=(const GstMediaPlayer&) = delete;

  bool open(const std::string& path) override;
  std::int32_t length() override;
  int state() override;
  std::int32_t position() override;
  int play(std::int32_t fromMs) override;
  int pause() override;
  int stop() override;
  void close() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace velkaro
