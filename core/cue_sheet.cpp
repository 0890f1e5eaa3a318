/*
 * Turns cue sheet bytes into a CueSheet, matches a sheet's FILE to a song name, and builds the
 * file names of cut tracks. readCueSheet first brings the text to UTF-8 (byte order mark removed,
 * valid UTF-8 taken as is, anything else through the GBK decoder), then parses it with libcue
 * under one process-wide mutex and copies each track's number, INDEX 01 start, file name, title
 * and performer into owned strings before the parsed disc is freed. The first problem found is
 * returned instead of a partial sheet.
 */
#include "core/cue_sheet.h"

#include <libcue.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/utf8.h"

namespace velkaro {

namespace {

// Empty text counts as valid.
bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = utf8::decode(text, at, codePoint);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// A missing CD-TEXT block or field gives an empty string, which callers test with empty().
std::string textOf(const Cdtext* text, Pti field) {
  if (text == nullptr) return {};
  const char* value = cdtext_get(field, text);
  return value == nullptr ? std::string() : std::string(value);
}

// Only A to Z are lowered; bytes of other characters must match exactly, so "É" and "é" differ.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

// A leading dot is not an extension: ".cue" stays ".cue", while "a.b.wav" gives "a.b".
std::string_view stemOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// The last component of a path written with either separator.
std::string_view baseName(std::string_view path) {
  // E.g. "rips\Album.wav" and "rips/Album.wav" both give "Album.wav".
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string_view cutUtf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::variant<CueSheet, CueProblem> readCueSheet(std::string_view bytes, const GbkDecoder& fromGbk) {
  std::string text;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = bytes.substr(3);
  } else if (isValidUtf8(bytes)) {
    text = bytes;
  } else {
    // Without a decoder, a sheet that is not UTF-8 is UnknownText.
    std::optional<std::string> decoded = fromGbk ? fromGbk(bytes) : std::nullopt;
    if (!decoded) return CueProblem::UnknownText;
    text = std::move(*decoded);
  }
  // Checked again: the bytes after a byte order mark, or the decoder's output, may still not be
  // UTF-8.
  if (!isValidUtf8(text)) return CueProblem::UnknownText;
  // The parser stops at the first NUL; a sheet is text.
  if (text.find('\0') != std::string::npos) return CueProblem::Malformed;

  static std::mutex parserMutex;
  const std::lock_guard lock(parserMutex);
  // cd_delete runs on every return below, early problems included, so every text is copied out
  // first.
  const std::unique_ptr<Cd, void (*)(Cd*)> cd(cue_parse_string(text.c_str()), cd_delete);
  if (!cd || cd_get_ntrack(cd.get()) < 1) return CueProblem::Malformed;
  CueSheet sheet;
  sheet.title = textOf(cd_get_cdtext(cd.get()), PTI_TITLE);
  sheet.performer = textOf(cd_get_cdtext(cd.get()), PTI_PERFORMER);
  for (int i = 1; i <= cd_get_ntrack(cd.get()); ++i) {
    const Track* track = cd_get_track(cd.get(), i);
    if (track == nullptr) return CueProblem::Malformed;
    CueTrack entry;
    entry.number = i;
    entry.startFrames = track_get_index(track, 1);
    if (entry.startFrames < 0) return CueProblem::NoStart;
    // Starts must rise strictly; two tracks at the same frame are NotInOrder.
    if (!sheet.tracks.empty() && entry.startFrames <= sheet.tracks.back().startFrames) {
      return CueProblem::NotInOrder;
    }
    const char* file = track_get_filename(track);
    entry.file = file == nullptr ? std::string() : std::string(file);
    entry.title = textOf(track_get_cdtext(track), PTI_TITLE);
    entry.performer = textOf(track_get_cdtext(track), PTI_PERFORMER);
    if (entry.performer.empty()) entry.performer = sheet.performer;
    sheet.tracks.push_back(std::move(entry));
  }
  return sheet;
}

bool namesSong(std::string_view sheetFile, std::string_view songName) {
  const std::string_view file = baseName(sheetFile);
  // E.g. FILE "Album.flac" names the song "album.mp3" through the stems "Album" and "album".
  return sameAscii(file, songName) || sameAscii(stemOf(file), stemOf(songName));
}

std::string trackFileName(int number, std::size_t count, std::string_view title,
                          std::string_view songStem, char separator) {
  // Count 120 gives width 3, so track 7 is "007"; count 5 gives width 2, "05".
  const std::size_t width = std::max<std::size_t>(2, std::to_string(count).size());
  std::string digits = std::to_string(number);
  // The min keeps a number wider than the width from underflowing; such a number is left whole.
  digits.insert(0, width - std::min(width, digits.size()), '0');
  const bool windows = separator == '\\';
  std::string name;
  for (const char c : cutUtf8(title.empty() ? songStem : title, 200)) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so multi-byte UTF-8 characters are kept; each replacement is one
    // byte for one, so the 200-byte cut still holds.
    const bool forbidden =
        byte < 0x20 || byte == 0x7F || c == '/' ||
        (windows && std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos);
    name += forbidden ? '_' : c;
  }
  // The number in front keeps it from being "..", a device name or a hidden file, and ".mp3"
  // behind from ending in a dot or a space, which Windows would drop.
  return digits + " " + name + ".mp3";
}

}  // namespace velkaro
