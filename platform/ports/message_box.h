#pragma once

#include <string_view>

namespace velkaro {

enum class MessageIcon { None, Exclamation, Information };

// A modal box with a single OK button; returns when it is dismissed.
class MessageBox {
 public:
  virtual ~MessageBox() = default;
  virtual void show(std::string_view text, MessageIcon icon, std::string_view caption) = 0;
};

}  // namespace velkaro
