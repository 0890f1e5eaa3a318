/*
 * Test doubles for the platform ports. Each one records the calls it gets in public vectors and
 * answers from public fields that the test fills beforehand, so a test can drive UI handlers and
 * then compare what was recorded. FakeFileSystem hands out FakeSearch objects that count
 * themselves in its openSearches, so a test can check that each folder search was destroyed.
 * FakePlayer moves between not ready, stopped, playing and paused as open, play, pause, stop and
 * close are called.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports/controls.h"
#include "platform/ports/file_dialog.h"
#include "platform/ports/file_system.h"
#include "platform/ports/media_player.h"
#include "platform/ports/message_box.h"
#include "platform/ports/process.h"

namespace velkaro::fake {

class FakeControls : public Controls {
 public:
  // A control that was never set reads as empty text.
  std::string text(std::string_view control) const override {
    const auto it = texts.find(std::string(control));
    return it == texts.end() ? std::string() : it->second;
  }
  // The text is stored for later text() calls and also logged in order with the other changes.
  void setText(std::string_view control, std::string_view text) override {
    texts[std::string(control)] = std::string(text);
    log.push_back("text " + std::string(control) + " " + std::string(text));
  }
  void setEnabled(std::string_view control, bool enabled) override {
    log.push_back((enabled ? "enable " : "disable ") + std::string(control));
  }
  void repaint(std::string_view control) override {
    log.push_back("repaint " + std::string(control));
  }

  std::map<std::string, std::string, std::less<>> texts;
  std::vector<std::string> log;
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
    // onShow runs after the message is already in shown, so a test can run code at the moment a
    // message appears.
    if (onShow) onShow();
  }
  std::vector<Message> shown;
  std::function<void()> onShow;
};

// Answers each show() with the next scripted answer: a path to confirm, or nullopt-like ""
// for cancel.
class FakeFileDialog : public FileDialog {
 public:
  void setType(DialogType type) override { types.push_back(type); }
  // Each call takes one answer, and with none left it cancels. A cancel leaves m_fileName at the
  // last confirmed path.
  bool show() override {
    if (answers.empty()) return false;
    const std::string answer = answers.front();
    answers.pop_front();
    if (answer.empty()) return false;
    m_fileName = answer;
    return true;
  }
  std::string fileName() const override { return m_fileName; }

  std::deque<std::string> answers;  // "" is a cancel
  std::vector<DialogType> types;
  std::string m_fileName;
};

// A player whose songs and lengths are set by the test; it keeps the state model of the real
// one closely enough for the handlers.
class FakePlayer : public MediaPlayer {
 public:
  bool open(const std::string& path) override {
    calls.push_back("open " + path);
    // Whatever was open is dropped first, so an unknown path leaves the player not ready with
    // nothing open.
    m_open.clear();
    m_state = kNotReady;
    const auto it = lengths.find(path);
    if (it == lengths.end()) return false;
    m_open = path;
    m_state = kStopped;
    return true;
  }
  // at() throws if the open path was removed from lengths after opening.
  std::int32_t length() override { return m_open.empty() ? 0 : lengths.at(m_open); }
  int state() override { return m_state; }
  std::int32_t position() override { return m_state == kNotReady ? -1 : positionMs; }
  int play(std::int32_t fromMs) override {
    calls.push_back("play " + std::to_string(fromMs));
    // The call is logged even when it fails with 0 because nothing is ready.
    if (m_state == kNotReady) return 0;
    m_state = kPlaying;
    return 1;
  }
  int pause() override {
    calls.push_back("pause");
    // The toggle ignores the current state, so pausing while stopped or not ready gives paused.
    m_state = m_state == kPaused ? kPlaying : kPaused;
    return 1;
  }
  int stop() override {
    calls.push_back("stop");
    m_state = kStopped;
    return 1;
  }
  void close() override {
    calls.push_back("close");
    m_open.clear();
    m_state = kNotReady;
  }

  std::map<std::string, std::int32_t> lengths;  // the songs the player can open
  std::int32_t positionMs = 0;
  std::vector<std::string> calls;
  std::string m_open;
  int m_state = kNotReady;
};

class FakeSearch : public FolderSearch {
 public:
  // open is a counter owned by the caller and must outlive this search.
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

// Files in memory. A folder listing is given by the test per pattern.
class FakeFileSystem : public FileSystem {
 public:
  std::vector<std::uint8_t> readWholeFile(const std::string& path) override {
    reads.push_back(path);
    const auto it = files.find(path);
    return it == files.end() ? std::vector<std::uint8_t>() : it->second;
  }
  bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) override {
    writes.push_back(path);
    // The path is recorded before the failure check, so failed writes also show in writes.
    if (failWrites) return false;
    files[path].assign(bytes.begin(), bytes.end());
    return true;
  }
  SearchStart findFirst(const std::string& pattern) override {
    patterns.push_back(pattern);
    // Every pattern gets the same listing: the first name goes into start.name and the rest are
    // left for findNext. An empty listing gives an empty name but still a search, which is counted
    // in openSearches.
    std::deque<std::string> names(listing.begin(), listing.end());
    SearchStart start;
    if (!names.empty()) {
      start.name = names.front();
      names.pop_front();
    }
    start.search = std::make_unique<FakeSearch>(std::move(names), openSearches);
    return start;
  }
  bool createDirectory(const std::string& path) override {
    directories.push_back(path);
    return true;
  }

  std::map<std::string, std::vector<std::uint8_t>> files;
  std::vector<std::string> listing;
  bool failWrites = false;
  std::vector<std::string> reads, writes, patterns, directories;
  int openSearches = 0;
};

class FakeProcess : public Process {
 public:
  void registerCleanup(std::function<void()> routine) override {
    routines.push_back(std::move(routine));
  }
  void exit(int code) override {
    // Routines run in the order they were registered, again on every exit call, and the process
    // keeps running.
    for (auto& routine : routines) routine();
    exitCodes.push_back(code);
  }
  std::vector<std::function<void()>> routines;
  std::vector<int> exitCodes;
};

}  // namespace velkaro::fake
