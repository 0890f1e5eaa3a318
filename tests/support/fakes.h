#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports/controls.h"
#include "platform/ports/file_dialog.h"
#include "platform/ports/file_system.h"
#include "platform/ports/media_player.h"
#include "platform/ports/message_box.h"
#include "platform/ports/process.h"
#include "platform/ports/song_meter.h"
#include "ui/main_window_layout.h"

namespace velkaro::fake {

// The window's controls, holding the table's initial texts. A name the table does not have
// throws, so a mistyped name fails the test instead of passing silently.
class FakeControls : public Controls {
 public:
  FakeControls() {
    for (const ControlRow& row : mainWindowLayout().controls) {
      texts[std::string(row.name)] = std::string(row.text);
    }
  }
  std::string text(std::string_view control) const override { return texts.at(known(control)); }
  void setText(std::string_view control, std::string_view text) override {
    texts[known(control)] = std::string(text);
    log.push_back("text " + std::string(control) + " " + std::string(text));
  }
  void setEnabled(std::string_view control, bool enabled) override {
    log.push_back((enabled ? "enable " : "disable ") + known(control));
  }
  void repaint(std::string_view control) override { log.push_back("repaint " + known(control)); }
  void discardPendingInput() override { log.push_back("discard input"); }

  std::map<std::string, std::string, std::less<>> texts;
  std::vector<std::string> log;

 private:
  std::string known(std::string_view control) const {
    if (!texts.contains(control)) {
      throw std::logic_error("no control named " + std::string(control));
    }
    return std::string(control);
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

  bool copyRanges(const std::string& source, std::int64_t sourceSize,
                  std::span<const ByteRange> ranges, const std::string& target) override {
    copies.push_back(source + " -> " + target);
    if (failingTargets.contains(target)) return false;
    const auto it = files.find(source);
    if (it == files.end() || static_cast<std::int64_t>(it->second.size()) != sourceSize) {
      return false;
    }
    Bytes out;
    for (const ByteRange& range : ranges) {
      if (range.offset < 0 || range.count < 0 || range.offset + range.count > sourceSize) {
        return false;
      }
      out.insert(out.end(), it->second.begin() + range.offset,
                 it->second.begin() + range.offset + range.count);
    }
    files[target] = std::move(out);
    return true;
  }
  SearchStart findFirst(const std::string& pattern) override;
  bool createDirectory(const std::string& path) override {
    directories.push_back(path);
    return !failDirectories;
  }
  bool sameFile(const std::string& a, const std::string& b) override {
    return a == b && files.contains(a);
  }
  char separator() const override { return '/'; }

  std::map<std::string, Bytes> files;
  std::vector<std::string> listing;
  std::set<std::string> failingTargets;
  bool failDirectories = false;
  std::vector<std::string> copies, patterns, directories;
  int openSearches = 0;
};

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
    song.lengthMs = msPerByte > 0 ? static_cast<std::int32_t>(song.fileSize * msPerByte)
                                  : length->second;
    const auto tagged = tags.find(path);
    song.audioBegin = tagged == tags.end() ? 0 : tagged->second.first;
    song.audioEnd = song.fileSize - (tagged == tags.end() ? 0 : tagged->second.second);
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
  bool open(const std::string& path) override {
    calls.push_back("open " + path);
    m_open.clear();
    m_state = PlayerState::NotReady;
    if (!playable.contains(path)) return false;
    m_open = path;
    m_state = PlayerState::Stopped;
    return true;
  }
  PlayerState state() override { return m_state; }
  std::int32_t position() override { return m_state == PlayerState::NotReady ? -1 : positionMs; }
  void play() override { act("play", PlayerState::Playing); }
  void resume() override { act("resume", PlayerState::Playing); }
  void pause() override { act("pause", PlayerState::Paused); }
  void stop() override { act("stop", PlayerState::Stopped); }
  void close() override {
    calls.push_back("close");
    m_open.clear();
    m_state = PlayerState::NotReady;
  }

  std::set<std::string> playable;
  std::int32_t positionMs = 0;
  std::vector<std::string> calls;
  std::string m_open;
  PlayerState m_state = PlayerState::NotReady;

 private:
  void act(const char* call, PlayerState next) {
    calls.push_back(call);
    if (m_state != PlayerState::NotReady) m_state = next;
  }
};

class FakeProcess : public Process {
 public:
  void exit(int code) override { exitCodes.push_back(code); }
  std::vector<int> exitCodes;
};

}  // namespace velkaro::fake
