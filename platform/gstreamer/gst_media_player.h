#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/ports/media_player.h"

namespace velkaro {

// Preview playback with a GStreamer playbin, built on the first play: opening a song only notes
// where it is. Every call comes from one thread and returns within a couple of seconds at most;
// GStreamer's streaming threads stay inside.
class GstMediaPlayer : public MediaPlayer {
 public:
  GstMediaPlayer();
  ~GstMediaPlayer() override;
  GstMediaPlayer(const GstMediaPlayer&) = delete;
  GstMediaPlayer& operator=(const GstMediaPlayer&) = delete;

  bool open(const std::string& path, std::int32_t lengthMs) override;
  PlayerState state() override;
  std::int32_t position() override;
  void play() override;
  // Each stretch is a flushing seek that stops by itself where the stretch ends. The player
  // runs no GLib loop, so the next stretch starts in the first call after that end: the window
  // asks for the position every second, which leaves a short pause between them.
  void playStretches(std::span<const PlayStretch> stretches) override;
  void resume() override;
  void pause() override;
  void stop() override;
  void close() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace velkaro
