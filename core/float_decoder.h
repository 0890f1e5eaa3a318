#pragma once

#include <mpg123.h>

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

 private:
  mpg123_handle* m_handle = nullptr;
  bool m_usable = false;
};

}  // namespace velkaro
