#include "platform/win32/mci_media_player.h"

#include <algorithm>

#include "platform/win32/mci_command.h"
#include "platform/win32/win32_text.h"

namespace velkaro {

MciMediaPlayer::MciMediaPlayer() : m_alias(uniqueMciAlias(L"velkaro_player")) {}

MciMediaPlayer::~MciMediaPlayer() { close(); }

bool MciMediaPlayer::open(const std::string& path, std::int32_t lengthMs) {
  close();
  m_open = mciOpenSong(toWide(path), m_alias);
  m_lengthMs = lengthMs;
  return m_open;
}

std::optional<std::wstring> MciMediaPlayer::mode() {
  return mciCommand(L"status " + m_alias + L" mode");
}

PlayerState MciMediaPlayer::state() {
  if (!m_open) return PlayerState::NotReady;
  followStretches();
  const auto mode = this->mode();
  if (!mode) return PlayerState::NotReady;
  if (*mode == L"playing") return PlayerState::Playing;
  if (*mode == L"stopped") return PlayerState::Stopped;
  if (*mode == L"paused") return PlayerState::Paused;
  return PlayerState::NotReady;
}

std::int32_t MciMediaPlayer::position() {
  if (!m_open) return -1;
  followStretches();
  const std::int32_t position =
      mciNumber(mciCommand(L"status " + m_alias + L" position")).value_or(-1);
  // MCI's own idea of the song's end differs from the frames the window counted.
  return position < 0 ? position : std::min(position, m_lengthMs);
}

void MciMediaPlayer::play() {
  if (!m_open) return;
  m_stretches.clear();
  // A song that has played to its end keeps reporting "stopped" through a new play on some
  // MPEGVideo drivers (Wine's); stopped and rewound first, it reports "playing" as it should.
  mciCommand(L"stop " + m_alias);
  mciCommand(L"seek " + m_alias + L" to start");
  std::wstring command = L"play " + m_alias + L" from 0";
  if (m_endMoved) {
    // Where a stretch ended is where a play without "to" would end too.
    if (const auto length = mciNumber(mciCommand(L"status " + m_alias + L" length"))) {
      command += L" to " + std::to_wstring(*length);
      m_endMoved = false;
    }
  }
  mciCommand(command);
}

void MciMediaPlayer::playStretches(std::span<const PlayStretch> stretches) {
  if (!m_open) return;
  // Within the song as the window measured it and as MCI plays it: MCI refuses a "to" past
  // its own end.
  std::int32_t end = m_lengthMs;
  if (const auto length = mciNumber(mciCommand(L"status " + m_alias + L" length"));
      length && *length > 0) {
    end = std::min(end, *length);
  }
  std::deque<PlayStretch> kept;
  for (const PlayStretch& stretch : stretches) {
    const std::int32_t from = std::clamp(stretch.fromMs, 0, std::max(end, 0));
    const std::int32_t to = std::clamp(stretch.toMs, 0, std::max(end, 0));
    if (from < to) kept.push_back({from, to});
  }
  if (kept.empty()) return;
  m_stretches = std::move(kept);
  if (!startNextStretch()) {
    // None could be played: as if they had all been played.
    mciCommand(L"stop " + m_alias);
  }
}

void MciMediaPlayer::followStretches() {
  if (m_stretches.empty()) return;
  // Paused, or the stretch still playing: nothing to do yet.
  if (mode() != L"stopped") return;
  startNextStretch();
}

bool MciMediaPlayer::startNextStretch() {
  while (!m_stretches.empty()) {
    const PlayStretch stretch = m_stretches.front();
    m_stretches.pop_front();
    // Stopped and moved first, as play() does, so that the driver reports the new play.
    mciCommand(L"stop " + m_alias);
    mciCommand(L"seek " + m_alias + L" to " + std::to_wstring(stretch.fromMs));
    m_endMoved = true;
    if (mciCommand(L"play " + m_alias + L" from " + std::to_wstring(stretch.fromMs) + L" to " +
                   std::to_wstring(stretch.toMs))) {
      return true;
    }
  }
  return false;
}

void MciMediaPlayer::resume() {
  if (m_open) mciCommand(L"resume " + m_alias);
}

void MciMediaPlayer::pause() {
  if (!m_open) return;
  // A stretch that has just ended hands over to the next first, which is then what is paused.
  followStretches();
  mciCommand(L"pause " + m_alias);
}

void MciMediaPlayer::stop() {
  if (!m_open) return;
  m_stretches.clear();
  if (mciCommand(L"stop " + m_alias)) mciCommand(L"seek " + m_alias + L" to start");
}

void MciMediaPlayer::close() {
  m_stretches.clear();
  m_endMoved = false;
  if (!m_open) return;
  mciCommand(L"close " + m_alias);
  m_open = false;
}

}  // namespace velkaro
