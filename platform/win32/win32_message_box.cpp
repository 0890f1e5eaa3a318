#include "platform/win32/win32_message_box.h"

#include <windows.h>

#include "platform/win32/win32_text.h"

namespace velkaro {

void Win32MessageBox::show(std::string_view text, MessageIcon icon, std::string_view caption) {
  HWND owner = m_owner && IsWindow(m_owner) ? m_owner : GetActiveWindow();
  // An owned box disables its owner and hands the activation back to it when it closes; a box
  // without one would leave the program with no active window.
  UINT style = MB_OK | MB_SETFOREGROUND | (owner ? MB_APPLMODAL : MB_TASKMODAL);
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
  ::MessageBoxW(owner, toWide(text).c_str(), toWide(caption).c_str(), style);
}

}  // namespace velkaro
