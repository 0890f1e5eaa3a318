#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/song_measure.h"
#include "platform/ports/controls.h"
#include "platform/ports/file_dialog.h"
#include "platform/ports/file_system.h"
#include "platform/ports/media_player.h"
#include "platform/ports/menu.h"
#include "platform/ports/message_box.h"
#include "platform/ports/process.h"
#include "platform/ports/settings.h"
#include "window/main_window_layout.h"

namespace velkaro::fake {

// The window's controls, holding the table's initial texts. A control the table does not have
// throws, so a fault in the program fails the test instead of passing silently. The log names
// each control by its name in the table.
class FakeControls : public Controls {
 public:
  FakeControls() {
    for (const ControlRow& row : mainWindowLayout().controls) {
      texts[row.id] = std::string(row.text);
    }
  }
  std::string text(Control control) const override { return texts.at(known(control)); }
  void setText(Control control, std::string_view text) override {
    texts[known(control)] = std::string(text);
    log.push_back("text " + name(control) + " " + std::string(text));
  }
  void setEnabled(Control control, bool enabled) override {
    log.push_back((enabled ? "enable " : "disable ") + name(control));
  }
  void repaint(Control control) override { log.push_back("repaint " + name(control)); }
  void discardPendingInput() override { log.push_back("discard input"); }

  std::map<Control, std::string> texts;
  std::vector<std::string> log;

 private:
  Control known(Control control) const {
    if (!texts.contains(control)) {
      throw std::logic_error("no control " + std::to_string(static_cast<int>(control)));
    }
    return control;
  }
  std::string name(Control control) const {
    return std::string(mainWindowLayout().find(known(control))->name);
  }
};

struct Message {
  std::string text;
  MessageIcon icon;
  std::string caption;
  bool operator==(const Message&) const = default;
};

class FakeMessageBox : public MessageBox {
 public:
  void show(std::string_view text, MessageIcon icon, std::string_view caption) override {
    shown.push_back({std::string(text), icon, std::string(caption)});
    if (onShow) onShow();
  }
  std::vector<Message> shown;
  std::function<void()> onShow;
};

// Answers each choose() with the next scripted answer; nullopt is a cancel.
class FakeFileDialog : public FileDialog {
 public:
  std::optional<std::string> choose(DialogType type) override {
    types.push_back(type);
    if (onChoose) onChoose();
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    if (answer) remembered = *answer;
    return answer;
  }
  void remember(const std::string& path) override { remembered = path; }
  std::deque<std::optional<std::string>> answers;
  std::vector<DialogType> types;
  std::function<void()> onChoose;  // runs while the dialog is up
  std::string remembered;
};

// Files in memory. A folder listing is given by the test.
class FakeFileSystem : public FileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Copies from the file's bytes as they are now, as a real file system reads them; `duringCopy`
  // runs once the first piece is written, where a song changed meanwhile does the most harm.
  FileError writePieces(ReadableFile& source, std::span<const OutputPiece> pieces,
                        const std::string& target) override;
  using FileSystem::writePieces;
  // Reads the bytes of `files`.
  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override;
  SearchStart findFirst(const std::string& pattern) override;
  // The entries of `folders` one level below the folder, less `folderLinks`; a folder in
  // `unreadableFolders` gives its error.
  FolderListing subfolders(const std::string& folder) override {
    FolderListing listing;
    const auto unreadable = unreadableFolders.find(plain(folder));
    if (unreadable != unreadableFolders.end()) {
      listing.error = unreadable->second;
      return listing;
    }
    const std::string parent = plain(folder) + "/";
    for (const std::string& path : folders) {
      if (!path.starts_with(parent) || folderLinks.contains(path)) continue;
      const std::string name = path.substr(parent.size());
      if (!name.empty() && name.find('/') == std::string::npos) listing.names.push_back(name);
    }
    return listing;
  }
  FileError createDirectory(const std::string& path) override {
    directories.push_back(path);
    return failDirectories ? directoryError : FileError::None;
  }
  // Folders are the ones named in `folders`; files those in `files`.
  PathKind kind(const std::string& path) override {
    if (folders.contains(plain(path))) return PathKind::Folder;
    return files.contains(path) ? PathKind::File : PathKind::Missing;
  }
  bool sameFile(const std::string& a, const std::string& b) override {
    return kind(a) != PathKind::Missing && plain(a) == plain(b);
  }
  char separator() const override { return '/'; }
  // A file's time is the one in `times`, 0 where none was given; a folder or nothing has none.
  std::optional<std::int64_t> modifiedTime(const std::string& path) override {
    if (!files.contains(path)) return std::nullopt;
    const auto time = times.find(path);
    return time == times.end() ? 0 : time->second;
  }
  bool setModifiedTime(const std::string& path, std::int64_t nanoseconds) override {
    if (!files.contains(path)) return false;
    times[path] = nanoseconds;
    return true;
  }

  std::map<std::string, Bytes> files;
  // Folders by path, without a separator at the end.
  std::set<std::string> folders;
  std::set<std::string> folderLinks;  // folders that are links to folders
  std::map<std::string, FileError> unreadableFolders;
  std::vector<std::string> listing;
  // Writes to these fail with `writeError`.
  std::set<std::string> failingTargets;
  FileError writeError = FileError::Other;
  bool failDirectories = false;
  FileError directoryError = FileError::NoPermission;
  std::vector<std::string> copies, patterns, directories;
  int openSearches = 0;
  std::function<void()> duringCopy;
  // Paths whose file the system says has changed without a change of its bytes (its times set).
  std::set<std::string> touched;
  // Modification times, by path; a write gives its target none (0, as a new file's "now").
  std::map<std::string, std::int64_t> times;

 private:
  static std::string plain(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
};

// Reads the bytes the file system holds under its path now; unchanged() compares them with those
// it held at the open.
class FakeReadableFile : public ReadableFile {
 public:
  FakeReadableFile(const FakeFileSystem& files, std::string path)
      : m_files(files), m_path(std::move(path)), m_opened(m_files.files.at(m_path)) {}
  const std::string& path() const { return m_path; }
  std::int64_t size() const override { return static_cast<std::int64_t>(m_opened.size()); }
  std::size_t readAt(std::int64_t offset, std::uint8_t* out, std::size_t length) override {
    const auto it = m_files.files.find(m_path);
    if (it == m_files.files.end() || offset < 0 ||
        offset >= static_cast<std::int64_t>(it->second.size())) {
      return 0;
    }
    const std::size_t n = std::min(length, it->second.size() - static_cast<std::size_t>(offset));
    std::copy_n(it->second.begin() + offset, n, out);
    return n;
  }
  bool failed() const override { return false; }
  bool unchanged() override {
    const auto it = m_files.files.find(m_path);
    return it != m_files.files.end() && it->second == m_opened && !m_files.touched.contains(m_path);
  }

 private:
  const FakeFileSystem& m_files;
  std::string m_path;
  std::vector<std::uint8_t> m_opened;
};

inline std::unique_ptr<ReadableFile> FakeFileSystem::openForReading(const std::string& path) {
  if (!files.contains(path)) return nullptr;
  return std::make_unique<FakeReadableFile>(*this, path);
}

inline FileError FakeFileSystem::writePieces(ReadableFile& source,
                                             std::span<const OutputPiece> pieces,
                                             const std::string& target) {
  const auto* fake = dynamic_cast<const FakeReadableFile*>(&source);
  copies.push_back((fake ? fake->path() : std::string("?")) + " -> " + target);
  if (failingTargets.contains(target)) return writeError;
  if (!source.unchanged()) return FileError::SourceChanged;
  Bytes out;
  bool first = true;
  for (const OutputPiece& piece : pieces) {
    if (!piece.bytes.empty()) {
      out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
    } else {
      const ByteRange& range = piece.source;
      if (range.offset < 0 || range.count < 0 || range.offset + range.count > source.size()) {
        return FileError::SourceChanged;
      }
      Bytes part(static_cast<std::size_t>(range.count));
      if (source.readAt(range.offset, part.data(), part.size()) != part.size()) {
        return FileError::SourceChanged;
      }
      out.insert(out.end(), part.begin(), part.end());
    }
    if (first && duringCopy) duringCopy();
    first = false;
  }
  if (!source.unchanged()) return FileError::SourceChanged;
  files[target] = std::move(out);
  times.erase(target);
  return FileError::None;
}

class FakeSearch : public FolderSearch {
 public:
  FakeSearch(std::deque<std::string> names, int& open) : m_names(std::move(names)), m_open(open) {
    ++m_open;
  }
  ~FakeSearch() override { --m_open; }
  std::string findNext() override {
    if (m_names.empty()) return {};
    std::string name = m_names.front();
    m_names.pop_front();
    return name;
  }

 private:
  std::deque<std::string> m_names;
  int& m_open;
};

inline SearchStart FakeFileSystem::findFirst(const std::string& pattern) {
  patterns.push_back(pattern);
  std::deque<std::string> names(listing.begin(), listing.end());
  SearchStart start;
  if (!names.empty()) {
    start.name = names.front();
    names.pop_front();
  }
  start.search = std::make_unique<FakeSearch>(std::move(names), openSearches);
  return start;
}

// Measures the songs of a fake file system: a file it has no length for is not an MP3.
class FakeMeter : public SongMeter {
 public:
  explicit FakeMeter(const FakeFileSystem& files) : m_files(files) {}
  SongMeasure measure(const std::string& path) override {
    measured.push_back(path);
    const auto file = m_files.files.find(path);
    if (file == m_files.files.end()) return {};
    SongMeasure song;
    song.fileSize = static_cast<std::int64_t>(file->second.size());
    const auto length = lengths.find(path);
    if (length == lengths.end()) {
      song.kind = SongKind::NotMp3;
      return song;
    }
    song.kind = SongKind::Mp3;
    song.lengthMs =
        msPerByte > 0 ? static_cast<std::int32_t>(song.fileSize * msPerByte) : length->second;
    const auto tagged = tags.find(path);
    song.audioBegin = tagged == tags.end() ? 0 : tagged->second.first;
    song.audioEnd = song.fileSize - (tagged == tags.end() ? 0 : tagged->second.second);
    // Held open until the cut is written, as the real meter does.
    song.file = std::make_shared<FakeReadableFile>(m_files, path);
    return song;
  }

  std::map<std::string, std::int32_t> lengths;
  // When set, a song's length follows its size, as a file rewritten in place would measure.
  std::int32_t msPerByte = 0;
  // Bytes of leading and trailing tags, by path.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> tags;
  std::vector<std::string> measured;

 private:
  const FakeFileSystem& m_files;
};

// A player that keeps the state model of the real one closely enough for the handlers.
class FakePlayer : public MediaPlayer {
 public:
  bool open(const std::string& path, std::int32_t /*lengthMs*/) override {
    calls.push_back("open " + path);
    openedPath.clear();
    currentState = PlayerState::NotReady;
    if (!playable.contains(path)) return false;
    openedPath = path;
    currentState = PlayerState::Stopped;
    return true;
  }
  PlayerState state() override { return currentState; }
  std::int32_t position() override {
    return currentState == PlayerState::NotReady ? -1 : positionMs;
  }
  void play() override { act("play", PlayerState::Playing); }
  void playStretches(std::span<const PlayStretch> played) override {
    std::string call = "play stretches";
    for (const PlayStretch& stretch : played) {
      call += " " + std::to_string(stretch.fromMs) + "-" + std::to_string(stretch.toMs);
    }
    calls.push_back(call);
    stretches.assign(played.begin(), played.end());
    if (currentState != PlayerState::NotReady) currentState = PlayerState::Playing;
  }
  void resume() override { act("resume", PlayerState::Playing); }
  void pause() override { act("pause", PlayerState::Paused); }
  void stop() override { act("stop", PlayerState::Stopped); }
  void close() override {
    calls.push_back("close");
    openedPath.clear();
    currentState = PlayerState::NotReady;
  }

  std::set<std::string> playable;
  std::vector<PlayStretch> stretches;  // those of the last playStretches
  std::int32_t positionMs = 0;
  std::vector<std::string> calls;
  std::string openedPath;
  PlayerState currentState = PlayerState::NotReady;

 private:
  void act(const char* call, PlayerState next) {
    calls.push_back(call);
    if (currentState != PlayerState::NotReady) currentState = next;
  }
};

// The menu's items as the program set them, and a log in order.
class FakeMenu : public Menu {
 public:
  void setChecked(MenuItem item, bool on) override {
    // Checking a choice turns the others of its group off, as a real menu's radio items do.
    const auto& rows = mainWindowLayout().menu;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r.id == item; });
    if (row == rows.end()) throw std::logic_error("no menu item");
    if (on && row->kind == MenuItemKind::Choice) {
      for (const MenuRow& other : rows) {
        if (sameChoiceGroup(other, *row)) checked[other.id] = false;
      }
    }
    checked[item] = on;
    log.push_back(std::string(on ? "check " : "uncheck ") + std::to_string(static_cast<int>(item)));
  }
  void setEnabled(MenuItem item, bool on) override { enabled[item] = on; }
  bool isChecked(MenuItem item) const {
    const auto it = checked.find(item);
    return it != checked.end() && it->second;
  }
  std::map<MenuItem, bool> checked;
  std::map<MenuItem, bool> enabled;
  std::vector<std::string> log;
};

// Settings in memory; `unreadable` keys read as nothing, as a damaged store gives.
class FakeSettings : public Settings {
 public:
  std::optional<std::string> read(std::string_view key) override {
    const auto it = values.find(std::string(key));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void write(std::string_view key, std::string_view value) override {
    values[std::string(key)] = std::string(value);
  }
  std::map<std::string, std::string> values;
};

class FakeProcess : public Process {
 public:
  void exit(int code) override { exitCodes.push_back(code); }
  std::vector<int> exitCodes;
};

}  // namespace velkaro::fake
