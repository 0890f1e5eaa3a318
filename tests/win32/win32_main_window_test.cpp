/*
 * Drives a real Win32MainWindow built from mainWindowLayout(), pumping its messages on the test
 * thread, and checks it against the layout table: control classes, styles, places, fonts,
 * screen-reader names, tab order, keys, the timer and both menus. RecordingEvents stands in for
 * the program and logs each WindowEvents callback as a string, so most tests compare a log. Menus
 * and message boxes run their own modal loops on the window's thread, which blocks the test there,
 * so MenuWatcher and Win32MessageBoxTest use a second thread to find, read and dismiss them
 * meanwhile.
 */
#include "platform/win32/win32_main_window.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <oleacc.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/texts.h"
#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_text.h"
#include "tests/win32/test_support.h"
#include "window/main_window_layout.h"

namespace velkaro {
namespace {

using namespace std::chrono_literals;

// Logs each click, focus loss, menu choice and destruction by the names the layout table gives;
// ticks is atomic because the message box tests read it from a watcher thread while the window's
// thread counts.
class RecordingEvents : public WindowEvents {
 public:
  void clicked(Control id) override { log.push_back("click " + std::string(controlName(id))); }
  void focusLost(Control id) override { log.push_back("focus " + std::string(controlName(id))); }
  void timerTick() override { ++ticks; }
  // Logs the item's menu text, found by scanning the layout's menu rows; an item absent from the
  // table logs nothing.
  void menuChosen(MenuItem item) override {
    for (const MenuRow& row : mainWindowLayout().menu) {
      if (row.id == item) log.push_back("menu " + std::string(row.text));
    }
  }
  // Runs while the window is being destroyed; reading LengthLabel here proves the controls still
  // exist at that point.
  void willBeDestroyed() override {
    log.push_back("destroy");
    // Every control must still be there.
    if (window) lengthAtDestroy = window->text(Control::LengthLabel);
  }

  std::vector<std::string> log;
  std::atomic<int> ticks{0};
  // Set by the fixture once the window exists; left null for windows built elsewhere, where the
  // destroy-time read is skipped.
  Win32MainWindow* window = nullptr;
  std::string lengthAtDestroy;
};

class Win32MainWindowTest : public ::testing::Test {
 protected:
  // m_events is declared before m_window, so it is built first and destroyed last, outliving the
  // window that calls into it; the pump lets the show's first messages run before a test starts.
  Win32MainWindowTest() : m_window(mainWindowLayout(), m_events) {
    m_events.window = &m_window;
    m_window.show(SW_SHOWNORMAL);
    pump(50ms);
  }

  void pump(std::chrono::milliseconds duration) {
    // Every message pumped goes through processMessage, the window's own dispatch, so posted input
    // reaches it as it would in run().
    test::pumpMessages(duration, [this](MSG& message) { m_window.processMessage(message); });
  }
  HWND control(Control id) const {
    HWND found = m_window.control(id);
    EXPECT_NE(found, nullptr) << controlName(id);
    return found;
  }
  // Posts a key as typing would: WM_KEYDOWN, a WM_CHAR for Return and Esc, which produce one, then
  // WM_KEYUP with lParam's previous-state and transition bits set; the pump then lets the window
  // handle them.
  void pressKey(HWND target, WPARAM key) {
    PostMessageW(target, WM_KEYDOWN, key, 1);
    if (key == VK_RETURN || key == VK_ESCAPE) PostMessageW(target, WM_CHAR, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    pump(30ms);
  }
  // WM_CHAR is sent straight to the field, with no key-down, so only the field's character
  // filtering is exercised.
  void type(HWND field, std::wstring_view characters) {
    for (wchar_t c : characters) SendMessageW(field, WM_CHAR, c, 1);
  }

  RecordingEvents m_events;
  Win32MainWindow m_window;
};

// Window class names such as "Edit" or "Button" fit easily in 64 characters.
std::wstring classOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

LOGFONTW fontOf(HWND window) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof(font), &font);
  return font;
}

// Whether the control's own font has a glyph for every character of its text.
bool drawsItsText(HWND window) {
  // GGI_MARK_NONEXISTING_GLYPHS makes GetGlyphIndicesW write 0xFFFF for each character the
  // selected font lacks; the old font is put back before the DC is released.
  const std::wstring text = toWide(test::windowText(window));
  HDC dc = GetDC(window);
  HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  std::vector<WORD> glyphs(text.size());
  GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                   GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return std::find(glyphs.begin(), glyphs.end(), 0xFFFF) == glyphs.end();
}

TEST_F(Win32MainWindowTest, IsBuiltFromTheControlTable) {
  const WindowLayout& layout = mainWindowLayout();
  HWND window = m_window.handle();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(test::windowText(window), layout.title);
  RECT outer;
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.right - outer.left, layout.outerWidth);
  EXPECT_EQ(outer.bottom - outer.top, layout.outerHeight);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // The window is centred on the primary monitor's work area, within a pixel for rounding of the
  // halves.
  EXPECT_NEAR((outer.left + outer.right) / 2, (monitor.rcWork.left + monitor.rcWork.right) / 2, 1);
  EXPECT_NEAR((outer.top + outer.bottom) / 2, (monitor.rcWork.top + monitor.rcWork.bottom) / 2, 1);

  for (const ControlRow& row : layout.controls) {
    SCOPED_TRACE(std::string(row.name));
    HWND item = control(row.id);
    ASSERT_NE(item, nullptr);
    // A row's parent, when given, is another control of the table, a group box; otherwise the
    // control sits directly on the main window.
    HWND parent = row.parent ? m_window.control(*row.parent) : window;
    EXPECT_EQ(GetParent(item), parent);
    RECT place;
    GetWindowRect(item, &place);
    // Converts the screen rectangle into the parent's client coordinates, where the table's left
    // and top are measured.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
    EXPECT_EQ(place.left, row.left);
    EXPECT_EQ(place.top, row.top);
    EXPECT_EQ(place.right - place.left, row.width);
    EXPECT_EQ(place.bottom - place.top, row.height);
    EXPECT_EQ(test::windowText(item), row.text);
    EXPECT_EQ(m_window.text(row.id), row.text);
    EXPECT_TRUE(drawsItsText(item)) << "caption drawn in " << toUtf8(fontOf(item).lfFaceName);

    const LONG itemStyle = GetWindowLongW(item, GWL_STYLE);
    const LOGFONTW font = fontOf(item);
    // Every control uses a 12 px character height (a negative lfHeight means character height),
    // and only rows marked StruckThrough12px are struck through.
    EXPECT_EQ(font.lfStrikeOut != 0, row.font == ControlFont::StruckThrough12px);
    EXPECT_EQ(font.lfHeight, -12);
    switch (row.kind) {
      case ControlKind::GroupBox:
        EXPECT_EQ(classOf(item), L"Button");
        EXPECT_EQ(itemStyle & BS_TYPEMASK, BS_GROUPBOX);
        break;
      case ControlKind::PathField:
      case ControlKind::NumberField:
        EXPECT_EQ(classOf(item), L"Edit");
        // Both field kinds are edit boxes with a sunken edge; only the path field is read-only.
        EXPECT_EQ((itemStyle & ES_READONLY) != 0, row.kind == ControlKind::PathField);
        EXPECT_TRUE(GetWindowLongW(item, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
        break;
      case ControlKind::Label:
        EXPECT_EQ(classOf(item), L"Static");
        break;
      case ControlKind::Button:
        EXPECT_EQ(classOf(item), L"Button");
        // No default button: Enter must press none.
        EXPECT_EQ(itemStyle & BS_TYPEMASK, BS_PUSHBUTTON);
        break;
    }
  }
}

TEST_F(Win32MainWindowTest, EditBoxesLieOverTheLabelsTheyOverlap) {
  for (Control field : {Control::HeadField, Control::TailField}) {
    RECT place;
    GetWindowRect(control(field), &place);
    const POINT middle{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    // The middle of each field hits the field itself, so the field lies above any label it
    // overlaps.
    EXPECT_EQ(WindowFromPoint(middle), control(field)) << controlName(field);
  }
  // The unit after the head field shows, though the head label reaches under it.
  RECT unit;
  GetWindowRect(control(Control::HeadUnitLabel), &unit);
  // A point 2 px inside the unit label's left edge, in the group's client coordinates, must find
  // the unit label rather than the head label that reaches under it.
  EXPECT_EQ(ChildWindowFromPointEx(
                control(Control::SecondsGroup),
                [&] {
                  POINT p{unit.left + 2, (unit.top + unit.bottom) / 2};
                  ScreenToClient(control(Control::SecondsGroup), &p);
                  return p;
                }(),
                CWP_SKIPINVISIBLE),
            control(Control::HeadUnitLabel));
}

// IAccessible's identifier; both oleacc and uuid define the symbol, so linking it from either
// collides with the other.
constexpr GUID kAccessibleInterface = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// What a screen reader says for each control: its visible text, or for the edit boxes and the
// captionless group box the name the table gives them.
TEST_F(Win32MainWindowTest, ScreenReadersNameEveryControl) {
  // COM is uninitialised only after the inner block, so the window built inside is destroyed while
  // COM is still up.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    // The annotations are made when the window is built, which needs COM.
    RecordingEvents events;
    // A second window is built here because the fixture's window was built before COM was
    // initialised.
    Win32MainWindow window(mainWindowLayout(), events);
    // Wine's oleacc keeps no annotations, so there only the visible texts can be checked.
    const bool annotationsKept =
        !GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    for (const ControlRow& row : mainWindowLayout().controls) {
      SCOPED_TRACE(std::string(row.name));
      if (!row.accessibleName.empty() && !annotationsKept) continue;
      IAccessible* accessible = nullptr;
      ASSERT_TRUE(SUCCEEDED(AccessibleObjectFromWindow(window.control(row.id), OBJID_CLIENT,
                                                       kAccessibleInterface,
                                                       reinterpret_cast<void**>(&accessible))));
      // CHILDID_SELF asks for the control's own name rather than that of a child element.
      VARIANT self;
      VariantInit(&self);
      self.vt = VT_I4;
      self.lVal = CHILDID_SELF;
      BSTR name = nullptr;
      accessible->get_accName(self, &name);
      const std::string said = name ? toUtf8(name) : std::string();
      SysFreeString(name);
      accessible->Release();
      EXPECT_EQ(said, row.accessibleName.empty() ? row.text : row.accessibleName);
    }
  }
  CoUninitialize();
}

// Buttons are clicked in table order, so the log must list them in that order.
TEST_F(Win32MainWindowTest, EachButtonReportsItsClick) {
  std::vector<std::string> expected;
  for (const ControlRow& row : mainWindowLayout().controls) {
    if (row.kind != ControlKind::Button) continue;
    SendMessageW(control(row.id), BM_CLICK, 0, 0);
    expected.push_back("click " + std::string(row.name));
  }
  pump(30ms);
  // Clicking can move the focus out of a number field, so focus lines are dropped before the
  // comparison.
  std::erase_if(m_events.log, [](const std::string& entry) { return entry.starts_with("focus"); });
  EXPECT_EQ(m_events.log, expected);
}

TEST_F(Win32MainWindowTest, TextsRoundTripAsTheyAre) {
  // The texts include '&' and "&&", characters outside BMP, and the empty string; each must read
  // back exactly as set, with no prefix handling.
  const std::string texts[] = {"Tom & Jerry.mp3", "D:\\声音\\夜曲 ё😀.mp3", "", "&&"};
  for (const std::string& text : texts) {
    for (Control id : {Control::BatchButton, Control::SecondsGroup, Control::PositionLabel,
                       Control::PathField}) {
      m_window.setText(id, text);
      EXPECT_EQ(m_window.text(id), text) << controlName(id);
    }
  }
  // setEnabled is checked against the system's own state of the button.
  m_window.setEnabled(Control::BatchButton, false);
  EXPECT_FALSE(IsWindowEnabled(control(Control::BatchButton)));
  m_window.setEnabled(Control::BatchButton, true);
  EXPECT_TRUE(IsWindowEnabled(control(Control::BatchButton)));
}

// The death test starts the test program again for the statement alone, window and all. Every
// call of the port finds its control through the one lookup that stops the program, so one
// call stands for them all: each start of a windowed program under Wine on a busy machine is
// one more chance for Wine itself to stumble.
TEST_F(Win32MainWindowTest, AControlOutsideTheTableStopsTheProgram) {
  // 99 is outside the table, as the next line asserts, so the lookup stops the program with that
  // message.
  const auto unknown = static_cast<Control>(99);
  ASSERT_EQ(mainWindowLayout().find(unknown), nullptr);
  EXPECT_DEATH(m_window.setText(unknown, "x"), "control 99 is not in the control table");
}

// From "a1b.５5-x " the field keeps '1', '.', '5' and '-', giving "1.5-": letters, the full-width
// digit and the space are dropped.
TEST_F(Win32MainWindowTest, NumberFieldsTakeOnlyDigitsPointAndMinus) {
  HWND field = control(Control::HeadField);
  SetFocus(field);
  // Selects all text so the typing replaces whatever the field held.
  SendMessageW(field, EM_SETSEL, 0, -1);
  type(field, L"a1b.５5-x ");
  EXPECT_EQ(m_window.text(Control::HeadField), "1.5-");
  type(field, L"\b");  // Backspace is editing, not typing
  EXPECT_EQ(m_window.text(Control::HeadField), "1.5");

  // Pasted text is not filtered.
  ASSERT_TRUE(OpenClipboard(m_window.handle()));
  EmptyClipboard();
  const std::wstring pasted = L"x2";
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (pasted.size() + 1) * sizeof(wchar_t));
  std::copy_n(pasted.c_str(), pasted.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
  SendMessageW(field, WM_PASTE, 0, 0);
  // The pasted 'x' gets in, giving "1.5x2": the filter applies to typed characters only.
  EXPECT_EQ(m_window.text(Control::HeadField), "1.5x2");

  // The path field takes no typing at all.
  HWND path = control(Control::PathField);
  // The read-only path field accepts no typed characters.
  type(path, L"abc");
  EXPECT_EQ(m_window.text(Control::PathField), "");
}

// Focus moves tail field, head field, path field, play button: leaving the tail and the head
// fields is reported, named by controlName, and leaving the path field is not.
TEST_F(Win32MainWindowTest, ReportsWhenANumberFieldLosesTheFocus) {
  SetFocus(control(Control::TailField));
  SetFocus(control(Control::HeadField));
  SetFocus(control(Control::PathField));
  SetFocus(control(Control::PlayButton));
  pump(30ms);
  EXPECT_EQ(m_events.log, (std::vector<std::string>{"focus 编辑框3", "focus 编辑框2"}));
}

// Starts on the path field, so ten Tabs pass every stop and wrap back to the path field.
TEST_F(Win32MainWindowTest, TabVisitsTheControlsInTableOrder) {
  SetFocus(control(Control::PathField));
  const Control order[] = {
      Control::ChooseButton, Control::HeadField,  Control::TailField,      Control::PlayButton,
      Control::PauseButton,  Control::StopButton, Control::HeadTailButton, Control::CutButton,
      Control::BatchButton,  Control::PathField};
  for (Control next : order) {
    pressKey(GetFocus(), VK_TAB);
    EXPECT_EQ(GetFocus(), control(next)) << controlName(next);
  }
  // Shift+Tab goes back.
  BYTE keys[256];
  // Shift is marked down in the thread's keyboard state so the Tab is handled as Shift+Tab, then
  // cleared so later keys are unshifted.
  GetKeyboardState(keys);
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  pressKey(GetFocus(), VK_TAB);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(GetFocus(), control(Control::BatchButton));
}

// Return on a button, on the choose button and on a number field clicks nothing, since no button
// is the default.
TEST_F(Win32MainWindowTest, EnterPressesNothingAndEscClosesWithCodeZero) {
  for (Control id : {Control::PlayButton, Control::ChooseButton, Control::HeadField}) {
    SetFocus(control(id));
    pressKey(control(id), VK_RETURN);
  }
  std::erase_if(m_events.log, [](const std::string& entry) { return entry.starts_with("focus"); });
  EXPECT_TRUE(m_events.log.empty());

  // A known text in the length label lets willBeDestroyed's read prove the controls are still
  // there.
  m_window.setText(Control::LengthLabel, "歌曲总时间:03:05");
  SetFocus(control(Control::TailField));
  // Esc from a number field ends run() with code 0 and leaves the window destroyed.
  PostMessageW(control(Control::TailField), WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(m_window.run(), 0);
  EXPECT_EQ(m_window.handle(), nullptr);
  // The window announced its end once, with its controls still there, and nothing after.
  ASSERT_FALSE(m_events.log.empty());
  EXPECT_EQ(m_events.log.back(), "destroy");
  EXPECT_EQ(std::count(m_events.log.begin(), m_events.log.end(), "destroy"), 1);
  EXPECT_EQ(m_events.lengthAtDestroy, "歌曲总时间:03:05");
}

TEST_F(Win32MainWindowTest, TheCloseBoxEndsTheLoopLikeEsc) {
  // A close from the system command ends run() the same way, with only the destroy event logged.
  PostMessageW(m_window.handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(m_window.run(), 0);
  EXPECT_EQ(m_events.log, std::vector<std::string>{"destroy"});
}

TEST_F(Win32MainWindowTest, TheTimerTicksEverySecond) {
  // With a one-second timer, 2.3 s of pumping gives two ticks, or three if the first lands early.
  pump(2300ms);
  EXPECT_GE(m_events.ticks.load(), 2);
  EXPECT_LE(m_events.ticks.load(), 3);
}

TEST_F(Win32MainWindowTest, DiscardsTheInputThatWaitedButNotTheRest) {
  HWND button = control(Control::CutButton);
  // Mouse and key input to a button and a non-client click on the close box are posted ahead of a
  // WM_APP message.
  PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  PostMessageW(button, WM_KEYDOWN, VK_SPACE, 1);
  PostMessageW(button, WM_KEYUP, VK_SPACE, 0xC0000001);
  PostMessageW(m_window.handle(), WM_NCLBUTTONDOWN, HTCLOSE, 0);
  PostMessageW(m_window.handle(), WM_APP, 0, 0);
  // All the posted input is dropped, while the WM_APP message stays queued: no click is logged and
  // the window is not closed.
  m_window.discardPendingInput();
  MSG message;
  EXPECT_TRUE(PeekMessageW(&message, m_window.handle(), WM_APP, WM_APP, PM_NOREMOVE));
  pump(50ms);
  EXPECT_TRUE(m_events.log.empty());
  EXPECT_NE(m_window.handle(), nullptr);
}

// --- The menu: the system menu's items below its own, and the same as the context menu ---

// The entries of a menu as a person sees them: "-" for a separator, the text, then "(o)" for a
// radio item, "[x]" when checked, "(grey)" when it cannot be chosen; a submenu's entries
// follow its own, each after "▸ ".
std::vector<std::string> entriesOf(HMENU menu, const std::string& indent = {}) {
  // Items are read by position; an item whose info cannot be read is skipped.
  std::vector<std::string> entries;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[128] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = std::size(text);
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    if (info.fType & MFT_SEPARATOR) {
      entries.push_back(indent + "-");
      continue;
    }
    // Marks follow the text in a fixed order, radio, checked, greyed, so expected lines are
    // written the same way.
    std::string entry = indent + toUtf8(text);
    if (info.fType & MFT_RADIOCHECK) entry += " (o)";
    if (info.fState & MFS_CHECKED) entry += " [x]";
    if (info.fState & MFS_GRAYED) entry += " (grey)";
    entries.push_back(entry);
    // A submenu's entries come right after its own entry, one indent deeper.
    if (info.hSubMenu) {
      for (std::string& inner : entriesOf(info.hSubMenu, indent + "▸ ")) {
        entries.push_back(std::move(inner));
      }
    }
  }
  return entries;
}

// The last `count` entries of the system menu: where the window's own items are.
std::vector<std::string> systemMenuTail(HWND window, std::size_t count) {
  // When the menu has fewer entries than asked, the whole list comes back, so a comparison fails
  // instead of reading out of range.
  const std::vector<std::string> all = entriesOf(GetSystemMenu(window, FALSE));
  if (all.size() < count) return all;
  return {all.end() - static_cast<std::ptrdiff_t>(count), all.end()};
}

// The command of an item of a menu or its submenus, found by its text; 0 where there is none.
UINT commandOf(HMENU menu, std::string_view text) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (HMENU submenu = GetSubMenu(menu, i)) {
      if (const UINT inner = commandOf(submenu, text)) return inner;
      continue;
    }
    wchar_t name[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), name, std::size(name), MF_BYPOSITION);
    if (toUtf8(name) == text) return GetMenuItemID(menu, i);
  }
  return 0;
}

// The window's own menu flattened by entriesOf: submenu entries indented with "▸ ", every choice a
// radio item, nothing checked or greyed at the start.
const std::vector<std::string> kMenuEntries = {
    "精确到采样",
    "剪掉开头的静音",
    "剪掉结尾的静音",
    "保留的静音",
    "▸ 0 秒 (o)",
    "▸ 0.1 秒 (o)",
    "▸ 0.25 秒 (o)",
    "▸ 0.5 秒 (o)",
    "▸ 1 秒 (o)",
    "淡入淡出",
    "▸ 不淡入 (o)",
    "▸ 淡入 1 秒 (o)",
    "▸ 淡入 2 秒 (o)",
    "▸ 淡入 3 秒 (o)",
    "▸ 淡入 4 秒 (o)",
    "▸ 淡入 5 秒 (o)",
    "▸ -",
    "▸ 不淡出 (o)",
    "▸ 淡出 1 秒 (o)",
    "▸ 淡出 2 秒 (o)",
    "▸ 淡出 3 秒 (o)",
    "▸ 淡出 4 秒 (o)",
    "▸ 淡出 5 秒 (o)",
    "音量统一到 -18 LUFS",
    "保留原文件的修改时间",
    "-",
    "试听剪辑",
};

TEST_F(Win32MainWindowTest, BothMenusHoldTheItemsAsTheTableGivesThem) {
  // In the system menu the window's items follow a separator after the system's own.
  std::vector<std::string> inSystemMenu = {"-"};
  inSystemMenu.insert(inSystemMenu.end(), kMenuEntries.begin(), kMenuEntries.end());
  EXPECT_EQ(systemMenuTail(m_window.handle(), inSystemMenu.size()), inSystemMenu);
  // The system's own items are still there, above them.
  EXPECT_GT(entriesOf(GetSystemMenu(m_window.handle(), FALSE)).size(), inSystemMenu.size());
  // GetMenuState returns 0xFFFFFFFF for an item that does not exist, so SC_CLOSE is still present.
  EXPECT_NE(GetMenuState(GetSystemMenu(m_window.handle(), FALSE), SC_CLOSE, MF_BYCOMMAND),
            0xFFFFFFFFu);
  ASSERT_NE(m_window.contextMenu(), nullptr);
  EXPECT_EQ(entriesOf(m_window.contextMenu()), kMenuEntries);
}

// Each case goes on from the previous one's state; `changed` lists every entry that then differs
// from kMenuEntries.
TEST_F(Win32MainWindowTest, BothMenusShowTheStatesTheProgramSets) {
  using M = MenuItem;
  struct Case {
    const char* what;
    std::function<void(Menu&)> set;
    // The entries whose marks differ from kMenuEntries afterwards, as they then read.
    std::vector<std::string> changed;
  };
  // Each case goes on from the state the one before left.
  const Case cases[] = {
      {"an option on", [](Menu& m) { m.setChecked(M::SampleAccurate, true); }, {"精确到采样 [x]"}},
      {"a choice on",
       [](Menu& m) { m.setChecked(M::KeepSilence025, true); },
       {"精确到采样 [x]", "▸ 0.25 秒 (o) [x]"}},
      {"another choice of the submenu takes the place of the first",
       [](Menu& m) { m.setChecked(M::KeepSilence1, true); },
       {"精确到采样 [x]", "▸ 1 秒 (o) [x]"}},
      {"options beside each other",
       [](Menu& m) {
         m.setChecked(M::SampleAccurate, false);
         m.setChecked(M::TailSilence, true);
         m.setChecked(M::KeepTime, true);
       },
       {"剪掉结尾的静音 [x]", "保留原文件的修改时间 [x]", "▸ 1 秒 (o) [x]"}},
      {"a choice off",
       [](Menu& m) { m.setChecked(M::KeepSilence1, false); },
       {"剪掉结尾的静音 [x]", "保留原文件的修改时间 [x]"}},
      {"items greyed",
       [](Menu& m) {
         m.setEnabled(M::PreviewCut, false);
         m.setEnabled(M::KeepSilence05, false);
         m.setChecked(M::KeepSilence0, true);
       },
       {"剪掉结尾的静音 [x]", "保留原文件的修改时间 [x]", "▸ 0 秒 (o) [x]", "▸ 0.5 秒 (o) (grey)",
        "试听剪辑 (grey)"}},
      {"a greyed choice still checked, then items enabled again",
       [](Menu& m) {
         m.setChecked(M::KeepSilence05, true);
         m.setEnabled(M::PreviewCut, true);
         m.setEnabled(M::KeepSilence05, true);
         m.setChecked(M::TailSilence, false);
         m.setChecked(M::KeepTime, false);
       },
       {"▸ 0.5 秒 (o) [x]"}},
      // The fades' submenu holds two groups: a choice of one leaves the other's as it is.
      {"a fade-in and a fade-out on",
       [](Menu& m) {
         m.setChecked(M::FadeIn0, true);
         m.setChecked(M::FadeOut0, true);
       },
       {"▸ 0.5 秒 (o) [x]", "▸ 不淡入 (o) [x]", "▸ 不淡出 (o) [x]"}},
      {"another fade-in takes the place of the first, the fade-out stays",
       [](Menu& m) {
         m.setChecked(M::FadeIn3, true);
         m.setChecked(M::Normalize, true);
       },
       {"▸ 0.5 秒 (o) [x]", "▸ 淡入 3 秒 (o) [x]", "▸ 不淡出 (o) [x]", "音量统一到 -18 LUFS [x]"}},
      {"another fade-out, the loudness off",
       [](Menu& m) {
         m.setChecked(M::FadeOut5, true);
         m.setChecked(M::Normalize, false);
       },
       {"▸ 0.5 秒 (o) [x]", "▸ 淡入 3 秒 (o) [x]", "▸ 淡出 5 秒 (o) [x]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set(m_window);
    std::vector<std::string> expected = kMenuEntries;
    for (std::string& entry : expected) {
      for (const std::string& changed : c.changed) {
        // An entry is replaced by the changed line that extends it with a space, so "▸ 1 秒 (o)"
        // picks up "▸ 1 秒 (o) [x]" but the 0.1 and 0.25 entries do not.
        if (changed.starts_with(entry + " ")) entry = changed;
      }
    }
    EXPECT_EQ(entriesOf(m_window.contextMenu()), expected);
    // The system menu must show the same list after its separator.
    expected.insert(expected.begin(), "-");
    EXPECT_EQ(systemMenuTail(m_window.handle(), expected.size()), expected);
  }
}

TEST_F(Win32MainWindowTest, ChoosingAnItemReportsItAndChangesNothingByItself) {
  HMENU systemMenu = GetSystemMenu(m_window.handle(), FALSE);
  m_window.setChecked(MenuItem::HeadSilence, true);
  m_window.setChecked(MenuItem::KeepSilence025, true);
  const std::vector<std::string> before = entriesOf(m_window.contextMenu());
  struct Case {
    const char* text;
    bool fromSystemMenu;
    // Window commands keep their low four bits clear and stay below 0xF000, where the system's SC_
    // codes start, so the window must ignore these bits when it matches the command.
    WPARAM systemBits;  // the low four bits the system may set in a system command
  };
  const Case cases[] = {
      {"精确到采样", true, 0},
      {"剪掉开头的静音", false, 0},
      {"剪掉结尾的静音", true, 0x2},
      {"0 秒", false, 0},
      {"0.25 秒", true, 0},
      {"1 秒", true, 0xF},
      {"保留原文件的修改时间", false, 0},
      {"试听剪辑", true, 0},
      {"试听剪辑", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) +
                 (c.fromSystemMenu ? " in the system menu" : " as a command"));
    m_events.log.clear();
    if (c.fromSystemMenu) {
      const UINT command = commandOf(systemMenu, c.text);
      ASSERT_NE(command, 0u);
      // The two checks that let the low bits be ignored without mixing a window command with a
      // system one.
      EXPECT_EQ(command & 0xF, 0u);
      EXPECT_LT(command, 0xF000u);
      SendMessageW(m_window.handle(), WM_SYSCOMMAND, command | c.systemBits, 0);
    } else {
      const UINT command = commandOf(m_window.contextMenu(), c.text);
      ASSERT_NE(command, 0u);
      SendMessageW(m_window.handle(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
    }
    EXPECT_EQ(m_events.log, std::vector<std::string>{"menu " + std::string(c.text)});
    // The marks are the program's to set.
    EXPECT_EQ(entriesOf(m_window.contextMenu()), before);
  }

  // A greyed item's command, left over from before it was greyed, reports nothing.
  m_events.log.clear();
  // Once PreviewCut is greyed, sending its old command through either menu reports nothing.
  m_window.setEnabled(MenuItem::PreviewCut, false);
  SendMessageW(m_window.handle(), WM_SYSCOMMAND, commandOf(systemMenu, "试听剪辑"), 0);
  SendMessageW(m_window.handle(), WM_COMMAND,
               MAKEWPARAM(commandOf(m_window.contextMenu(), "试听剪辑"), 0), 0);
  EXPECT_TRUE(m_events.log.empty());
  // The system's own commands are still the system's.
  SendMessageW(m_window.handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(m_window.handle(), nullptr);
  EXPECT_EQ(m_events.log, std::vector<std::string>{"destroy"});
}

// A popup menu as it opened, seen from another thread while the window's thread runs it.
struct OpenedMenu {
  HMENU menu = nullptr;
  RECT place{};
};

// Waits for a popup menu of the thread to open, reads it, then presses the keys in it.
class MenuWatcher {
 public:
  explicit MenuWatcher(std::vector<WPARAM> keys) : m_thread(GetCurrentThreadId()) {
    m_watcher = std::thread([this, keys] {
      HWND popup = nullptr;
      test::waitUntil(
          [&] {
            for (HWND window : test::topLevelWindows(GetCurrentProcessId(), m_thread)) {
              wchar_t name[16] = {};
              GetClassNameW(window, name, std::size(name));
              if (std::wstring_view(name) == L"#32768" && IsWindowVisible(window)) popup = window;
            }
            return popup != nullptr;
          },
          10s);
      if (!popup) return;
      DWORD_PTR menu = 0;
      // SMTO_ABORTIFHUNG with a 5 s limit keeps the watcher from hanging if the popup's thread
      // stops answering.
      SendMessageTimeoutW(popup, MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, 5000, &menu);
      m_seen.menu = reinterpret_cast<HMENU>(menu);
      GetWindowRect(popup, &m_seen.place);
      for (WPARAM key : keys) {
        PostMessageW(popup, WM_KEYDOWN, key, 1);
        PostMessageW(popup, WM_KEYUP, key, 0xC0000001);
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  // Joining here means the thread never outlives the object whose fields it writes.
  ~MenuWatcher() { join(); }
  // Joins first, so m_seen is read only after the thread has finished writing it.
  OpenedMenu seen() {
    join();
    return m_seen;
  }

 private:
  void join() {
    if (m_watcher.joinable()) m_watcher.join();
  }
  DWORD m_thread;
  OpenedMenu m_seen;
  std::thread m_watcher;
};

TEST_F(Win32MainWindowTest, TheContextMenuOpensOutsideTheEditBoxes) {
  m_window.setChecked(MenuItem::TailSilence, true);
  HWND play = control(Control::PlayButton);
  RECT playPlace;
  GetWindowRect(play, &playPlace);
  const LPARAM onPlay = MAKELPARAM(playPlace.left + 5, playPlace.top + 5);
  RECT outer;
  GetWindowRect(m_window.handle(), &outer);
  const LPARAM onTitleBar = MAKELPARAM((outer.left + outer.right) / 2, outer.top + 5);
  HWND head = control(Control::HeadField);
  RECT headPlace;
  GetWindowRect(head, &headPlace);
  const LPARAM onHead = MAKELPARAM(headPlace.left + 5, headPlace.top + 5);
  // A WM_CONTEXTMENU lParam of -1 means the menu was asked for from the keyboard, with no point.
  const LPARAM fromKeyboard = -1;

  enum class Opens { ContextMenu, SystemMenu, OtherMenu };
  struct Case {
    const char* what;
    HWND target;  // the window under the click or with the focus
    LPARAM point;
    Opens opens;
    std::vector<WPARAM> keys;  // pressed in the menu once it is open
    std::vector<std::string> reported;
  };
  const Case cases[] = {
      {"a right click on a button, the first item chosen",
       play,
       onPlay,
       Opens::ContextMenu,
       {VK_DOWN, VK_RETURN},
       {"menu 精确到采样"}},
      {"a right click on a label, closed with Esc",
       control(Control::LengthLabel),
       onPlay,
       Opens::ContextMenu,
       {VK_ESCAPE},
       {}},
      {"the Menu key on a button, the last item chosen",
       play,
       fromKeyboard,
       Opens::ContextMenu,
       {VK_UP, VK_RETURN},
       {"menu 试听剪辑"}},
      {"a right click on the title bar",
       m_window.handle(),
       onTitleBar,
       Opens::SystemMenu,
       {VK_ESCAPE},
       {}},
      {"the Menu key on a button, a fade-out chosen in the fades' submenu",
       play,
       fromKeyboard,
       Opens::ContextMenu,
       // Down to "淡入淡出", right into its submenu at "不淡入", down past the line to "淡出 3 秒".
       {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN,
        VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},
       {"menu 淡出 3 秒"}},
      {"the Menu key on a button, the loudness chosen",
       play,
       fromKeyboard,
       Opens::ContextMenu,
       // Up from nothing is the last item; the separator is passed over.
       {VK_UP, VK_UP, VK_UP, VK_RETURN},
       {"menu 音量统一到 -18 LUFS"}},
      {"a right click on an edit box", head, onHead, Opens::OtherMenu, {VK_ESCAPE}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_events.log.clear();
    // For the title-bar case the focus goes to the play button, a place of known position.
    SetFocus(c.target == m_window.handle() ? play : c.target);
    MenuWatcher watcher(c.keys);
    // What a right click or the Menu key leaves with the window under it, which hands it on to
    // its parent where it has no menu of its own.
    SendMessageW(c.target, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(c.target), c.point);
    const OpenedMenu seen = watcher.seen();
    pump(50ms);
    switch (c.opens) {
      case Opens::ContextMenu:
        EXPECT_EQ(seen.menu, m_window.contextMenu());
        break;
      case Opens::SystemMenu:
        EXPECT_NE(seen.menu, m_window.contextMenu());
        EXPECT_EQ(seen.menu, GetSystemMenu(m_window.handle(), FALSE));
        break;
      case Opens::OtherMenu:
        EXPECT_NE(seen.menu, nullptr);
        EXPECT_NE(seen.menu, m_window.contextMenu());
        EXPECT_NE(seen.menu, GetSystemMenu(m_window.handle(), FALSE));
        break;
    }
    // A menu opened from the keyboard appears at the focused play button, its top at the button's
    // bottom edge.
    if (c.point == fromKeyboard) {
      // At the focused control.
      EXPECT_NEAR(seen.place.left, playPlace.left, 2);
      EXPECT_NEAR(seen.place.top, playPlace.bottom, 2);
    }
    // The focus moved between controls may log focus losses, which are dropped before the
    // comparison.
    std::erase_if(m_events.log,
                  [](const std::string& entry) { return entry.starts_with("focus"); });
    EXPECT_EQ(m_events.log, c.reported);
  }
  // Neither menu changed its marks by being used.
  EXPECT_EQ(entriesOf(m_window.contextMenu())[2], "剪掉结尾的静音 [x]");
}

TEST_F(Win32MainWindowTest, AltSpaceOpensTheSystemMenuWithTheItems) {
  m_window.setChecked(MenuItem::KeepSilence05, true);
  SetFocus(control(Control::PlayButton));
  MenuWatcher watcher({VK_UP, VK_RETURN});
  // What Alt+Space leaves with the window.
  SendMessageW(m_window.handle(), WM_SYSCOMMAND, SC_KEYMENU, ' ');
  const OpenedMenu seen = watcher.seen();
  pump(50ms);
  ASSERT_NE(seen.menu, nullptr);
  std::vector<std::string> expected = {"-"};
  expected.insert(expected.end(), kMenuEntries.begin(), kMenuEntries.end());
  // Index 0 is the separator, so index 8 is kMenuEntries[7], the 0.5 s choice checked at the
  // start.
  expected[8] = "▸ 0.5 秒 (o) [x]";
  const std::vector<std::string> entries = entriesOf(seen.menu);
  ASSERT_GE(entries.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(entries.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                     entries.end()),
            expected);
  // Up from nothing is the last item.
  EXPECT_EQ(m_events.log, std::vector<std::string>{"menu 试听剪辑"});
}

// Message boxes: found while they are up, read, and dismissed from another thread.
class Win32MessageBoxTest : public Win32MainWindowTest {
 protected:
  struct Seen {
    std::string caption;
    std::string text;
    bool windowEnabled = true;
    int ticksWhileUp = 0;
  };

  // Shows the box and returns what was seen of it while it was up.
  Seen showAndDismiss(std::string_view text, MessageIcon icon, std::string_view caption,
                      std::chrono::milliseconds keepUp = 0ms) {
    const DWORD thread = GetCurrentThreadId();
    std::promise<Seen> seenPromise;
    std::future<Seen> seenFuture = seenPromise.get_future();
    HWND window = m_window.handle();
    std::thread watcher([&, thread, window] {
      Seen seen;
      HWND box = test::findDialog(GetCurrentProcessId(), thread, 10s);
      if (box) {
        const int ticksBefore = m_events.ticks.load();
        seen.caption = test::windowText(box);
        seen.text = test::messageBoxText(box);
        seen.windowEnabled = IsWindowEnabled(window);
        std::this_thread::sleep_for(keepUp);
        seen.ticksWhileUp = m_events.ticks.load() - ticksBefore;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
      }
      seenPromise.set_value(seen);
    });
    // Blocks in the box's modal loop on this thread until the watcher's IDOK closes it.
    Win32MessageBox().show(text, icon, caption);
    watcher.join();
    return seenFuture.get();
  }
};

TEST_F(Win32MessageBoxTest, ShowsTheTextUnderTheCaptionGiven) {
  // Information and no-icon boxes show the caption given; the third case checks text with a
  // surrogate pair.
  const Seen saved = showAndDismiss("保存成功!", MessageIcon::Information, text::kHintCaption);
  EXPECT_EQ(saved.caption, text::kHintCaption);
  EXPECT_EQ(saved.text, "保存成功!");
  const Seen plain = showAndDismiss("请选择文件！", MessageIcon::None, text::kDefaultCaption);
  EXPECT_EQ(plain.caption, text::kDefaultCaption);
  EXPECT_EQ(plain.text, "请选择文件！");
  const Seen named = showAndDismiss("夜曲 ё😀.mp3: 无法读取", MessageIcon::Exclamation, "提示");
  EXPECT_EQ(named.text, "夜曲 ё😀.mp3: 无法读取");
}

TEST_F(Win32MessageBoxTest, DisablesTheWindowWhileTheTimerKeepsTicking) {
  // Kept up 2.2 s: the window is disabled meanwhile but the timer still ticks at least twice, and
  // afterwards the window is enabled again with no click reported.
  const Seen seen = showAndDismiss("保存失败!", MessageIcon::Exclamation, "提示", 2200ms);
  EXPECT_FALSE(seen.windowEnabled);
  EXPECT_GE(seen.ticksWhileUp, 2);
  EXPECT_TRUE(IsWindowEnabled(m_window.handle()));
  EXPECT_TRUE(std::none_of(m_events.log.begin(), m_events.log.end(),
                           [](const std::string& entry) { return entry.starts_with("click"); }));
}

}  // namespace
}  // namespace velkaro
