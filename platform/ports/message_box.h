#pragma once

#include <string_view>

namespace velkaro {

enum class MessageIcon { None, Exclamation, Information };

// A modal box with a single OK button; returns when it is dismissed.
class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // An empty caption gives the default caption.
  virtual void show(std::string_view text, MessageIcon icon = MessageIcon::None,
                    std::string_view caption = {}) = 0;
};

}  // namespace velkaro
