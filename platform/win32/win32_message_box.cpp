#include "platform/win32/win32_message_box.h"

#include <windows.h>

#include "platform/win32/win32_text.h"

namespace velkaro {

void Win32MessageBox::show(std::string_view text, MessageIcon icon, std::string_view caption) {
  UINT style = MB_OK | MB_TASKMODAL | MB_SETFOREGROUND;
  switch (icon) {
    case MessageIcon::Exclamation:
      style |= MB_ICONEXCLAMATION;
      break;
    case MessageIcon::Information:
      style |= MB_ICONINFORMATION;
      break;
    case MessageIcon::None:
      break;
  }
  MessageBoxW(nullptr, toWide(text).c_str(), toWide(caption).c_str(), style);
}

}  // namespace velkaro
