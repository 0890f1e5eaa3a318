#pragma once

#include <QSettings>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ports/settings.h"

namespace velkaro {

// The settings in an INI file, Qt's native format here. A file that is not one QSettings wrote
// or could have written (binary junk, a folder, one that cannot be read) reads as empty; the
// first write then puts a clean file in its place.
class QtSettings : public Settings {
 public:
  // Values longer than this, in UTF-8 bytes, were not written by the program and read as empty.
  static constexpr std::size_t kMaxValueBytes = 64;

  // The user's own file: ~/.config/Velkaro/Velkaro.conf.
  QtSettings();
  // The file at `path`.
  explicit QtSettings(const std::string& path);
  QtSettings(const QtSettings&) = delete;
  QtSettings& operator=(const QtSettings&) = delete;

  std::optional<std::string> read(std::string_view key) override;
  void write(std::string_view key, std::string_view value) override;

 private:
  QSettings m_settings;
  // Whether what QSettings read from the file can be trusted; false for junk until a write
  // replaces it.
  bool m_readable;
};

}  // namespace velkaro
