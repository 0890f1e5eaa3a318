#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace velkaro {

// The program's texts are UTF-8 bytes; Qt's are UTF-16.
inline QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string toStdString(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace velkaro
