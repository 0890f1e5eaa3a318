#include "platform/qt/qt_settings.h"

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QString>
#include <QStringDecoder>
#include <QVariant>

#include "platform/qt/qt_text.h"

namespace velkaro {
namespace {

// A settings file of the program's holds a handful of short lines; one far larger is not one.
constexpr qint64 kMaxFileBytes = 64 * 1024;

bool isUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString ignored = decoder.decode(bytes);
  return !decoder.hasError();
}

// Whether the file at `path` is text as QSettings writes it, or missing (nothing to read yet).
// QSettings itself takes almost anything: the lines of binary junk that happen to hold an '='
// would come back as values.
bool looksLikeSettings(const QString& path) {
  QFile file(path);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.read(kMaxFileBytes + 1);
  if (bytes.size() > kMaxFileBytes || file.error() != QFileDevice::NoError) return false;
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    if ((code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0x7f) {
      return false;
    }
  }
  return isUtf8(bytes);
}

// Whether what QSettings read can be trusted: it read the file without a fault it could see,
// and the file holds nothing a settings file never holds.
bool readable(const QSettings& settings) {
  return settings.status() == QSettings::NoError && looksLikeSettings(settings.fileName());
}

// QSettings drops the slashes around a key and warns of one that is left empty.
bool usableKey(std::string_view key) { return key.find_first_not_of('/') != key.npos; }

}  // namespace

QtSettings::QtSettings()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velkaro"),
                 QStringLiteral("Velkaro")),
      m_readable(readable(m_settings)) {}

QtSettings::QtSettings(const std::string& path)
    : m_settings(toQString(path), QSettings::NativeFormat), m_readable(readable(m_settings)) {}

std::optional<std::string> QtSettings::read(std::string_view key) {
  if (!m_readable || !usableKey(key)) return std::nullopt;
  const QVariant value = m_settings.value(toQString(key));
  QByteArray text;
  switch (value.metaType().id()) {
    case QMetaType::QString:
      text = value.toString().toUtf8();
      break;
    // "@ByteArray(...)" in the file.
    case QMetaType::QByteArray:
      text = value.toByteArray();
      if (!isUtf8(text)) return std::nullopt;
      break;
    // Missing, a list ("a, b" in the file), or a value of another type ("@Point(1 2)").
    default:
      return std::nullopt;
  }
  if (static_cast<std::size_t>(text.size()) > kMaxValueBytes) return std::nullopt;
  return text.toStdString();
}

void QtSettings::write(std::string_view key, std::string_view value) {
  if (!usableKey(key)) return;
  // What QSettings made of junk goes, so that the file it writes holds only the program's values.
  if (!m_readable) {
    m_settings.clear();
    m_readable = true;
  }
  m_settings.setValue(toQString(key), toQString(value));
  // A file that cannot be written keeps what it had; the value still holds for this run.
  m_settings.sync();
}

}  // namespace velkaro
