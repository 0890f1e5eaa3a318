#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <ole2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports/controls.h"
#include "platform/ports/menu.h"
#include "platform/ports/window_layout.h"

struct IAccPropServices;

namespace velkaro {

// The one window, built from the control table with CreateWindowExW: group boxes are the real
// parents of the controls under them, the table's pixels are 96-dpi pixels scaled to the
// monitor's dpi, and the periodic timer is a SetTimer on the window.
// Files dragged from Explorer are offered to its events: through an OLE drop target where the
// thread has OLE (the cursor then shows no-drop over the window for a drag they would not take),
// else through WM_DROPFILES. A drop they take is handed on from the message loop, once the drag
// source has been let go.
// The menu table's items are standard menu items twice over: below a separator in the window's
// system menu (Alt+Space, the icon in the title bar), and as the context menu of the window
// outside its edit boxes (right click, the Menu key, Shift+F10). Both show the check marks and
// enabled states the program set, and only those: choosing an item reports it and changes
// nothing by itself.
class Win32MainWindow final : public Controls, public Menu {
 public:
  Win32MainWindow(const WindowLayout& layout, WindowEvents& events,
                  HINSTANCE instance = GetModuleHandleW(nullptr));
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;
  // Destroys the window if it is still there, without reporting anything to the program.
  ~Win32MainWindow() override;

  // Shows the window centred on its screen, the first button focused.
  void show(int showCommand = SW_SHOWNORMAL);
  // Runs the message loop until the window has gone; returns the code the loop ended with.
  int run();
  // One message of the loop: the dialog keys first (Tab, Shift+Tab, Esc, Enter), then the
  // message's own window.
  void processMessage(MSG& message);

  HWND handle() const { return m_window; }
  // A control's window; null once the window has gone. A control the table does not have
  // stops the program, as it does through the Controls port.
  HWND control(Control id) const;

  std::string text(Control id) const override;
  void setText(Control id, std::string_view text) override;
  void setEnabled(Control id, bool enabled) override;
  void repaint(Control id) override;
  void discardPendingInput() override;

  void setChecked(MenuItem item, bool checked) override;
  void setEnabled(MenuItem item, bool enabled) override;

  // The context menu, built once and kept in step with the system menu.
  HMENU contextMenu() const { return m_contextMenu; }

  // The window's OLE drop target; null where the window takes no drops or the thread has no
  // OLE (drops then come as WM_DROPFILES).
  IDropTarget* dropTarget() const;

  static constexpr UINT_PTR kTimerId = 1;
  // Posted to the window to load a song dropped onto it.
  static constexpr UINT kDroppedMessage = WM_APP + 1;
  // The command of the menu table's first row; each further row's is 16 more. System menu
  // commands keep their low four bits for the system and lie below 0xF000 (SC_SIZE).
  static constexpr UINT kFirstMenuCommand = 0x1000;

 private:
  struct Built {
    const ControlRow* row;
    HWND window;
  };
  class DropTarget;
  struct MenuState {
    const MenuRow* row;
    UINT command;
    bool checked = false;
    bool enabled = true;
  };

  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void buildControl(const ControlRow& row, HINSTANCE instance, int id);
  void stackControls();
  void nameForScreenReaders();
  void applyScale(UINT dpi);
  void placeCentred();
  void command(WPARAM wParam, LPARAM lParam);
  void buildMenus();
  void appendMenuItems(HMENU menu) const;
  void applyMenuState(const MenuState& item) const;
  MenuState* findMenuItem(MenuItem item);
  // Reports the item of a menu command; false where the command is not one of the table's.
  bool menuCommand(UINT command);
  // Opens the context menu for a WM_CONTEXTMENU; false where it is not the window's to open.
  bool openContextMenu(HWND clicked, LPARAM point);
  void destroyed();
  void acceptDrops();
  // Whether the program takes these paths; if it does, they are loaded from the message loop.
  bool takeDrop(std::vector<std::string> paths, bool drop);
  const Built* find(Control id) const;
  const Built* find(HWND window) const;
  int scaled(int pixels) const;

  const WindowLayout& m_layout;
  WindowEvents& m_events;
  HWND m_window = nullptr;
  std::vector<Built> m_controls;
  std::vector<MenuState> m_menuItems;
  HMENU m_systemMenu = nullptr;
  HMENU m_contextMenu = nullptr;
  std::wstring m_face;
  HFONT m_font = nullptr;
  HFONT m_struckFont = nullptr;
  UINT m_dpi = 96;
  HWND m_lastFocus = nullptr;
  IAccPropServices* m_accessibility = nullptr;
  std::unique_ptr<DropTarget> m_dropTarget;
  bool m_dropTargetRegistered = false;
  // Drops taken and waiting for the message loop.
  std::vector<std::vector<std::string>> m_dropped;
  // Set once the will-be-destroyed event has run: nothing reaches the program after it.
  bool m_closed = false;
  // Set when the window goes with this object rather than by the user: no event, no quit.
  bool m_quiet = false;
};

}  // namespace velkaro
