#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "mp3/audio_region.h"

namespace velkaro {

struct SongLayout;
struct SongMeasure;
class FileSystem;

// The loudness of one song by ITU-R BS.1770 (EBU R128's integrated loudness), over the samples a
// gapless player plays of it, and its sample peak. A mono song is measured as it is heard, from
// both speakers: as loud as the stereo song whose two channels both carry it.
//
// It also keeps what the album's loudness is gated from (libebur128's state of the song: its
// 400 ms blocks and a buffer of one block, a few hundred kilobytes), until it goes.
class SongLoudness {
 public:
  SongLoudness(SongLoudness&&) noexcept;
  SongLoudness& operator=(SongLoudness&&) noexcept;
  ~SongLoudness();

  // The integrated loudness in LUFS; empty where the song has none: silent all through (quieter
  // than BS.1770's absolute gate of -70 LUFS), or shorter than one 400 ms block.
  std::optional<double> integratedLufs() const { return m_integratedLufs; }
  // The largest magnitude of any decoded sample on either channel, full scale being 1.0 (a
  // decoded MP3 may pass it); 0 for digital silence.
  double samplePeak() const { return m_samplePeak; }

 private:
  struct Meter;
  explicit SongLoudness(std::unique_ptr<Meter> meter);

  friend std::optional<SongLoudness> measureLoudness(const SongLayout& song, const ReadAt& readAt,
                                                     bool& readFailed);
  friend std::optional<double> albumLoudness(std::span<const SongLoudness> songs);

  std::unique_ptr<Meter> m_meter;
  std::optional<double> m_integratedLufs;
  double m_samplePeak = 0;
};

// Decodes the song once, from its first audio frame to its last, and measures its loudness as
// it goes; nothing more than a stretch of frames is held at a time. Empty where the song has no
// timeline of one format (a Layer I or II stream, or songs of several formats joined), where the
// decoder gives no samples of it at all, or where reading fails (`readFailed` is then set).
std::optional<SongLoudness> measureLoudness(const SongLayout& song, const ReadAt& readAt,
                                            bool& readFailed);

// The same for a song as the meter measured it, read through the handle its measure holds
// (opened again where it holds none). Empty also where it is no MP3, and where it cannot be
// read or is no longer as it was measured.
std::optional<SongLoudness> measureLoudness(const SongMeasure& song, FileSystem& files,
                                            const std::string& path);

// The loudness of songs heard one after another as one album, in LUFS: BS.1770's gating over
// the blocks of all of them together, so that a long song weighs more than a short one, and a
// song more than 10 LU quieter than the album is gated out as a quiet passage of one song would
// be. Empty where none of them has any loudness.
std::optional<double> albumLoudness(std::span<const SongLoudness> songs);

}  // namespace velkaro
