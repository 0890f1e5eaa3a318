#pragma once

#include <mpg123.h>

#include <cstddef>

namespace velkaro {

// A libmpg123 handle for decoding a song's frames, fed to it, into 32-bit float samples at one
// sample rate: every sample of every frame, the decoder's delay included (the timeline's own
// arithmetic says which are the song's). The silence search and the loudness meter each decode
// with one.
class FloatDecoder {
 public:
  // `channels`: MPG123_MONO, MPG123_STEREO or both, as libmpg123 takes them.
  FloatDecoder(int sampleRate, int channels) {
    // Does nothing from libmpg123 1.27 on; needed before it.
    static const int initialised = mpg123_init();
    if (initialised != MPG123_OK) return;
    m_handle = mpg123_new(nullptr, nullptr);
    if (!m_handle) return;
    m_usable = mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
               mpg123_param(m_handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) == MPG123_OK &&
               mpg123_format_none(m_handle) == MPG123_OK &&
               mpg123_format(m_handle, sampleRate, channels, MPG123_ENC_FLOAT_32) == MPG123_OK;
  }
  ~FloatDecoder() {
    if (m_handle) mpg123_delete(m_handle);
  }
  FloatDecoder(const FloatDecoder&) = delete;
  FloatDecoder& operator=(const FloatDecoder&) = delete;

  bool usable() const { return m_usable; }
  mpg123_handle* handle() const { return m_handle; }

  // A frame decoded from the bytes fed so far.
  struct Frame {
    // MPG123_OK with a frame; else MPG123_NEED_MORE, MPG123_DONE or an error, and no frame.
    int result = MPG123_OK;
    off_t number = 0;  // counted from the first frame fed since the feed was opened
    int channels = 0;  // 0 where the frame's samples are not 32-bit floats
    const unsigned char* audio = nullptr;  // `size` bytes of samples, a value for each channel
    std::size_t size = 0;
  };

  // The next frame, past any change of format.
  Frame nextFrame() {
    Frame frame;
    unsigned char* audio = nullptr;
    do {
      frame.result = mpg123_decode_frame(m_handle, &frame.number, &audio, &frame.size);
    } while (frame.result == MPG123_NEW_FORMAT);
    frame.audio = audio;
    if (frame.result != MPG123_OK) return frame;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(m_handle, &rate, &channels, &encoding) == MPG123_OK &&
        encoding == MPG123_ENC_FLOAT_32) {
      frame.channels = channels;
    }
    return frame;
  }

 private:
  mpg123_handle* m_handle = nullptr;
  bool m_usable = false;
};

}  // namespace velkaro
