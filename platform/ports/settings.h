#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkaro {

// Values kept for the user between runs, each a short text under a short key.
class Settings {
 public:
  virtual ~Settings() = default;
  // Empty where the key holds nothing, or nothing that can be read as text.
  virtual std::optional<std::string> read(std::string_view key) = 0;
  // A value that cannot be kept is lost; the program goes on with it for this run.
  virtual void write(std::string_view key, std::string_view value) = 0;
};

}  // namespace velkaro
