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

PlayerState MciMediaPlayer::state() {
  if (!m_open) return PlayerState::NotReady;
  const auto mode = mciCommand(L"status " + m_alias + L" mode");
  if (!mode) return PlayerState::NotReady;
  if (*mode == L"playing") return PlayerState::Playing;
  if (*mode == L"stopped") return PlayerState::Stopped;
  if (*mode == L"paused") return PlayerState::Paused;
  return PlayerState::NotReady;
}

std::int32_t MciMediaPlayer::position() {
  if (!m_open) return -1;
  const std::int32_t position =
      mciNumber(mciCommand(L"status " + m_alias + L" position")).value_or(-1);
  // MCI's own idea of the song's end differs from the frames the window counted.
  return position < 0 ? position : std::min(position, m_lengthMs);
}

void MciMediaPlayer::play() {
  if (!m_open) return;
  // A song that has played to its end keeps reporting "stopped" through a new play on some
  // MPEGVideo drivers (Wine's); stopped and rewound first, it reports "playing" as it should.
  mciCommand(L"stop " + m_alias);
  mciCommand(L"seek " + m_alias + L" to start");
  mciCommand(L"play " + m_alias + L" from 0");
}

void MciMediaPlayer::resume() {
  if (m_open) mciCommand(L"resume " + m_alias);
}

void MciMediaPlayer::pause() {
  if (m_open) mciCommand(L"pause " + m_alias);
}

void MciMediaPlayer::stop() {
  if (m_open && mciCommand(L"stop " + m_alias)) mciCommand(L"seek " + m_alias + L" to start");
}

void MciMediaPlayer::close() {
  if (!m_open) return;
  mciCommand(L"close " + m_alias);
  m_open = false;
}

}  // namespace velkaro
