#include "platform/gstreamer/gst_media_player.h"

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>

namespace velkaro {
namespace {

// How long one call may wait for the pipeline to settle; past this it returns and the state
// change completes in the background.
constexpr std::chrono::milliseconds kCallBudget{2000};

// playbin's GstPlayFlags; the enum is not in an installed header.
constexpr guint kPlayFlagAudio = 1u << 1;
constexpr guint kPlayFlagSoftVolume = 1u << 4;

enum class Mode { Stopped, Playing, Paused };

// A seek's end that is the song's own.
constexpr std::int32_t kToTheEnd = -1;

bool initGstreamer() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    GError* error = nullptr;
    ok = gst_init_check(nullptr, nullptr, &error);
    g_clear_error(&error);
  });
  return ok;
}

// autoaudiosink already falls back to a silent sink on its own clock when there is no sound
// device; should it fail outright, a clock-synced fakesink keeps the position running in real
// time all the same.
GstElement* makeAudioSink() {
  if (GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr)) {
    gst_object_ref_sink(sink);
    // Left in READY: playbin would probe the devices again from NULL.
    if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) return sink;
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
  }
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  if (sink) {
    gst_object_ref_sink(sink);
    g_object_set(sink, "sync", TRUE, nullptr);
  }
  return sink;
}

class Deadline {
 public:
  Deadline() : m_end(std::chrono::steady_clock::now() + kCallBudget) {}
  GstClockTime remaining() const {
    const auto left = m_end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    return static_cast<GstClockTime>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
  }

 private:
  std::chrono::steady_clock::time_point m_end;
};

}  // namespace

struct GstMediaPlayer::Impl {
  bool isOpen = false;
  std::string path;
  std::int32_t lengthMs = 0;
  // The mode the last command asked for; it stands while GStreamer is still getting there, so
  // a click right after play already reads "playing". End of stream and errors set it back.
  Mode mode = Mode::Stopped;
  GstElement* pipeline = nullptr;
  GstBus* bus = nullptr;
  // The stretches still to play after the one playing now, in order; empty while the song plays
  // whole.
  std::deque<PlayStretch> stretchesLeft;

  ~Impl() { dropPipeline(); }

  bool buildPipeline() {
    if (!initGstreamer()) return false;
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    g_clear_error(&error);
    if (!uri) return false;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
      g_free(uri);
      return false;
    }
    pipeline = GST_ELEMENT(gst_object_ref_sink(playbin));
    // Audio only: no video or subtitle chain, even for a file with a picture in its tag.
    g_object_set(pipeline, "uri", uri, "flags", kPlayFlagAudio | kPlayFlagSoftVolume, nullptr);
    g_free(uri);
    if (GstElement* sink = makeAudioSink()) {
      g_object_set(pipeline, "audio-sink", sink, nullptr);
      gst_object_unref(sink);
    }
    bus = gst_element_get_bus(pipeline);
    return true;
  }

  void dropPipeline() {
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    bus = nullptr;
    pipeline = nullptr;
  }

  // A pipeline that failed is thrown away; the next play builds a fresh one from the start.
  void failPipeline() {
    dropPipeline();
    mode = Mode::Stopped;
    stretchesLeft.clear();
  }

  // Nothing runs a GLib loop for the bus, so every call takes in what happened since the last.
  void drainBus() {
    while (bus) {
      GstMessage* message = gst_bus_pop_filtered(
          bus, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
      if (!message) return;
      const GstMessageType type = GST_MESSAGE_TYPE(message);
      gst_message_unref(message);
      if (type == GST_MESSAGE_ERROR) {
        failPipeline();
        return;
      }
      // The end of a stretch with more to come: the next one starts at once, in the mode the
      // song is in (a pause that came just after the end holds it at the next one's start).
      if (mode != Mode::Stopped && startNextStretch()) continue;
      // At the end the song reads as stopped and keeps its last position until the next play
      // or stop; the pipeline rests in PAUSED like a stopped song.
      stretchesLeft.clear();
      mode = Mode::Stopped;
      gst_element_set_state(pipeline, GST_STATE_PAUSED);
    }
  }

  // False when none is left, or the next one cannot be reached; those after it are dropped then.
  bool startNextStretch() {
    if (stretchesLeft.empty()) return false;
    const PlayStretch next = stretchesLeft.front();
    stretchesLeft.pop_front();
    if (seekTo(next.fromMs, next.toMs, Deadline())) return true;
    stretchesLeft.clear();
    return false;
  }

  bool changeState(GstState target, const Deadline& deadline) {
    GstStateChangeReturn result = gst_element_set_state(pipeline, target);
    if (result == GST_STATE_CHANGE_ASYNC) {
      result = gst_element_get_state(pipeline, nullptr, nullptr, deadline.remaining());
    }
    return result != GST_STATE_CHANGE_FAILURE;
  }

  // Needs the pipeline in PAUSED or PLAYING. Playback then ends by itself at `toMs`, with an end
  // of stream as at the end of the song; kToTheEnd plays on to the real end, and clears the stop
  // a stretch left behind (a seek without a stop keeps the one before).
  bool seekTo(std::int32_t fromMs, std::int32_t toMs, const Deadline& deadline) {
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    const gint64 stop =
        toMs == kToTheEnd ? static_cast<gint64>(-1) : static_cast<gint64>(toMs) * GST_MSECOND;
    if (!gst_element_seek(pipeline, 1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET,
                          static_cast<gint64>(fromMs) * GST_MSECOND, GST_SEEK_TYPE_SET, stop)) {
      return false;
    }
    // The flush makes the sink preroll again; wait for that.
    return gst_element_get_state(pipeline, nullptr, nullptr, deadline.remaining()) !=
           GST_STATE_CHANGE_FAILURE;
  }

  // Moves a song that is in mode `from` to `to`, its pipeline to `state`; anything else stays.
  void switchMode(Mode from, GstState state, Mode to) {
    if (!isOpen) return;
    drainBus();
    if (mode != from || !pipeline) return;
    if (!changeState(state, Deadline())) {
      failPipeline();
      return;
    }
    mode = to;
  }

  bool atLeastPaused() const {
    GstState current = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline, &current, &pending, 0);
    return current >= GST_STATE_PAUSED;
  }
};

GstMediaPlayer::GstMediaPlayer() : m_impl(std::make_unique<Impl>()) {}

GstMediaPlayer::~GstMediaPlayer() = default;

bool GstMediaPlayer::open(const std::string& path, std::int32_t lengthMs) {
  close();
  Impl& d = *m_impl;
  // The file is not read here: the program opens only songs its meter measured as MP3s.
  // Playback builds its pipeline later; a relative name must still mean the same file then.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return false;
  d.isOpen = true;
  d.path = absolute.string();
  d.lengthMs = lengthMs;
  d.mode = Mode::Stopped;
  return true;
}

PlayerState GstMediaPlayer::state() {
  Impl& d = *m_impl;
  if (!d.isOpen) return PlayerState::NotReady;
  d.drainBus();
  switch (d.mode) {
    case Mode::Playing:
      return PlayerState::Playing;
    case Mode::Paused:
      return PlayerState::Paused;
    case Mode::Stopped:
      break;
  }
  return PlayerState::Stopped;
}

std::int32_t GstMediaPlayer::position() {
  Impl& d = *m_impl;
  if (!d.isOpen) return -1;
  d.drainBus();
  if (!d.pipeline) return 0;
  gint64 ns = 0;
  if (!gst_element_query_position(d.pipeline, GST_FORMAT_TIME, &ns) || ns < 0) return -1;
  // The decoder's output runs past the playing time by the encoder's padding; the position
  // never reads beyond the end.
  return static_cast<std::int32_t>(std::min<gint64>(ns / GST_MSECOND, d.lengthMs));
}

void GstMediaPlayer::play() {
  Impl& d = *m_impl;
  if (!d.isOpen) return;
  // Dropped first, so that a stretch that ended meanwhile does not start the next one.
  d.stretchesLeft.clear();
  d.drainBus();
  const bool fresh = !d.pipeline;
  if (fresh && !d.buildPipeline()) return;
  // Counted from here, so that building the first pipeline does not eat the wait for it.
  const Deadline deadline;
  // A fresh pipeline starts at the start; one that has played is taken back there first.
  if (!fresh) {
    if (!d.atLeastPaused() && !d.changeState(GST_STATE_PAUSED, deadline)) {
      d.failPipeline();
      return;
    }
    // A failed seek leaves the song where it was, in the mode it had.
    if (!d.seekTo(0, kToTheEnd, deadline)) return;
  }
  if (!d.changeState(GST_STATE_PLAYING, deadline)) {
    d.failPipeline();
    return;
  }
  d.mode = Mode::Playing;
}

void GstMediaPlayer::playStretches(std::span<const PlayStretch> stretches) {
  Impl& d = *m_impl;
  if (!d.isOpen) return;
  // Within the song as the window measured it; what is left empty plays nothing.
  const std::int32_t lengthMs = std::max(d.lengthMs, 0);
  std::deque<PlayStretch> wanted;
  for (const PlayStretch& stretch : stretches) {
    const PlayStretch within{std::clamp(stretch.fromMs, 0, lengthMs),
                             std::clamp(stretch.toMs, 0, lengthMs)};
    if (within.fromMs < within.toMs) wanted.push_back(within);
  }
  if (wanted.empty()) return;
  // Those of an earlier call go first, so that one that ended meanwhile starts nothing.
  d.stretchesLeft.clear();
  d.drainBus();
  if (!d.pipeline && !d.buildPipeline()) return;
  const Deadline deadline;
  // A seek needs the pipeline prerolled; a fresh one gets there in PAUSED.
  if (!d.atLeastPaused() && !d.changeState(GST_STATE_PAUSED, deadline)) {
    d.failPipeline();
    return;
  }
  // A failed seek leaves the song where it was, in the mode it had, with no stretches to follow.
  if (!d.seekTo(wanted.front().fromMs, wanted.front().toMs, deadline)) return;
  wanted.pop_front();
  if (!d.changeState(GST_STATE_PLAYING, deadline)) {
    d.failPipeline();
    return;
  }
  d.stretchesLeft = std::move(wanted);
  d.mode = Mode::Playing;
}

void GstMediaPlayer::resume() {
  m_impl->switchMode(Mode::Paused, GST_STATE_PLAYING, Mode::Playing);
}

void GstMediaPlayer::pause() { m_impl->switchMode(Mode::Playing, GST_STATE_PAUSED, Mode::Paused); }

void GstMediaPlayer::stop() {
  Impl& d = *m_impl;
  if (!d.isOpen) return;
  d.stretchesLeft.clear();
  d.drainBus();
  d.mode = Mode::Stopped;
  if (!d.pipeline) return;
  const Deadline deadline;
  if (!d.changeState(GST_STATE_PAUSED, deadline)) {
    d.failPipeline();
    return;
  }
  d.seekTo(0, kToTheEnd, deadline);
}

void GstMediaPlayer::close() {
  Impl& d = *m_impl;
  d.dropPipeline();
  d.isOpen = false;
  d.path.clear();
  d.lengthMs = 0;
  d.mode = Mode::Stopped;
  d.stretchesLeft.clear();
}

}  // namespace velkaro
