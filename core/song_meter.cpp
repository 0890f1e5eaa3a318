/*
 * Measures a song in one pass over a single open handle. It first finds where the audio lies
 * between the tags and rules out containers and archives by their headers and end record. Only
 * then does it walk the MPEG frames for the playing time. For an MP3 it keeps the Info frame's
 * bytes, the ID3v2 length and the frame stream in a SongLayout, and leaves the handle in the
 * result so the cut later reads the very file that was measured.
 */
#include "core/song_meter.h"

#include <algorithm>
#include <memory>

#include "mp3/container_sniff.h"
#include "mp3/cut_layout.h"
#include "mp3/timeline.h"

namespace velkaro {

SongMeasure Mp3SongMeter::measure(const std::string& path) {
  SongMeasure song;
  const std::shared_ptr<ReadableFile> file = m_files.openForReading(path);
  // A path that cannot be opened returns the default measure: kind CannotRead, size 0, no layout.
  if (!file) return song;
  song.fileSize = file->size();
  // Every helper below reads through this one handle via this wrapper, so all probes and the frame
  // walk see the same file.
  const ReadAt read = [&file](std::int64_t offset, std::uint8_t* out, std::size_t length) {
    return file->readAt(offset, out, length);
  };

  auto layout = std::make_shared<SongLayout>();
  layout->region = findAudioRegion(song.fileSize, read);
  song.audioBegin = layout->region.begin;
  song.audioEnd = layout->region.end;
  // A container's own header would be cut away with the head, whatever it holds.
  std::uint8_t head[512] = {};
  std::uint8_t inner[512] = {};
  std::uint8_t tail[22] = {};
  // Three probes: the file's first 512 bytes, the first 512 at the audio's start (past any ID3v2
  // tag), and the last 22 bytes; each span is cut to the bytes actually read, so a short file is
  // probed with shorter spans.
  const std::size_t headSize = read(0, head, sizeof head);
  const std::size_t innerSize = read(layout->region.begin, inner, sizeof inner);
  // Clamped at 0 so a file shorter than the tail buffer is probed from its start: a 10-byte file
  // reads its 10 bytes from offset 0.
  const std::int64_t tailAt = std::max<std::int64_t>(0, song.fileSize - std::int64_t{sizeof tail});
  const std::size_t tailSize = read(tailAt, tail, sizeof tail);
  const bool container = isContainerFile(std::span(head, headSize)) ||
                         isContainerFile(std::span(inner, innerSize)) ||
                         isArchiveEnd(std::span(tail, tailSize));
  bool readFailed = false;
  std::optional<MpegStream> stream;
  const DataFrom dataFrom = [&file](std::int64_t offset) { return file->dataFrom(offset); };
  if (!container) {
    stream = scanMpegStream(layout->region, read, readFailed, dataFrom, file->inMemory());
  }
  // A failed read leaves kind at CannotRead rather than NotMp3, so a read error is never reported
  // as a song with no audio.
  if (readFailed || file->failed()) return song;
  if (!stream) {
    song.kind = SongKind::NotMp3;
    return song;
  }
  song.kind = SongKind::Mp3;
  song.lengthMs = playingTimeMs(*stream);
  if (stream->infoFrame) {
    // The Info frame is the stream's first frame; a short read clears the copy instead of keeping
    // part of it.
    layout->infoFrame.resize(stream->lengths[0]);
    if (read(stream->frames[0], layout->infoFrame.data(), layout->infoFrame.size()) !=
        layout->infoFrame.size()) {
      layout->infoFrame.clear();
    }
  }
  layout->length = findId3v2Length(song.fileSize, read);
  layout->stream = std::move(*stream);
  // A failure in these last reads discards everything, size and audio region included, rather than
  // return a layout built from a partly read file.
  if (file->failed()) return SongMeasure{};
  song.layout = std::move(layout);
  song.file = file;
  return song;
}

}  // namespace velkaro
