#include "platform/win32/win32_main_window.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <oleacc.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_text.h"
#include "core/texts.h"
#include "tests/win32/test_support.h"
#include "window/main_window_layout.h"

namespace velkaro {
namespace {

using namespace std::chrono_literals;

class RecordingEvents : public WindowEvents {
 public:
  void clicked(Control id) override { log.push_back("click " + std::string(controlName(id))); }
  void focusLost(Control id) override { log.push_back("focus " + std::string(controlName(id))); }
  void timerTick() override { ++ticks; }
  void willBeDestroyed() override {
    log.push_back("destroy");
    // Every control must still be there.
    if (window) lengthAtDestroy = window->text(Control::LengthLabel);
  }

  std::vector<std::string> log;
  std::atomic<int> ticks{0};
  Win32MainWindow* window = nullptr;
  std::string lengthAtDestroy;
};

class Win32MainWindowTest : public ::testing::Test {
 protected:
  Win32MainWindowTest() : m_window(mainWindowLayout(), m_events) {
    m_events.window = &m_window;
    m_window.show(SW_SHOWNORMAL);
    pump(50ms);
  }

  void pump(std::chrono::milliseconds duration) {
    test::pumpMessages(duration, [this](MSG& message) { m_window.processMessage(message); });
  }
  HWND control(Control id) const {
    HWND found = m_window.control(id);
    EXPECT_NE(found, nullptr) << controlName(id);
    return found;
  }
  void pressKey(HWND target, WPARAM key) {
    PostMessageW(target, WM_KEYDOWN, key, 1);
    if (key == VK_RETURN || key == VK_ESCAPE) PostMessageW(target, WM_CHAR, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    pump(30ms);
  }
  void type(HWND field, std::wstring_view characters) {
    for (wchar_t c : characters) SendMessageW(field, WM_CHAR, c, 1);
  }

  RecordingEvents m_events;
  Win32MainWindow m_window;
};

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
  EXPECT_NEAR((outer.left + outer.right) / 2, (monitor.rcWork.left + monitor.rcWork.right) / 2, 1);
  EXPECT_NEAR((outer.top + outer.bottom) / 2, (monitor.rcWork.top + monitor.rcWork.bottom) / 2, 1);

  for (const ControlRow& row : layout.controls) {
    SCOPED_TRACE(std::string(row.name));
    HWND item = control(row.id);
    ASSERT_NE(item, nullptr);
    HWND parent = row.parent ? m_window.control(*row.parent) : window;
    EXPECT_EQ(GetParent(item), parent);
    RECT place;
    GetWindowRect(item, &place);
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
    EXPECT_EQ(WindowFromPoint(middle), control(field)) << controlName(field);
  }
  // The unit after the head field shows, though the head label reaches under it.
  RECT unit;
  GetWindowRect(control(Control::HeadUnitLabel), &unit);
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
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    // The annotations are made when the window is built, which needs COM.
    RecordingEvents events;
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

TEST_F(Win32MainWindowTest, EachButtonReportsItsClick) {
  std::vector<std::string> expected;
  for (const ControlRow& row : mainWindowLayout().controls) {
    if (row.kind != ControlKind::Button) continue;
    SendMessageW(control(row.id), BM_CLICK, 0, 0);
    expected.push_back("click " + std::string(row.name));
  }
  pump(30ms);
  std::erase_if(m_events.log, [](const std::string& entry) { return entry.starts_with("focus"); });
  EXPECT_EQ(m_events.log, expected);
}

TEST_F(Win32MainWindowTest, TextsRoundTripAsTheyAre) {
  const std::string texts[] = {"Tom & Jerry.mp3", "D:\\声音\\夜曲 ё😀.mp3", "", "&&"};
  for (const std::string& text : texts) {
    for (Control id : {Control::BatchButton, Control::SecondsGroup, Control::PositionLabel,
                       Control::PathField}) {
      m_window.setText(id, text);
      EXPECT_EQ(m_window.text(id), text) << controlName(id);
    }
  }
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
  const auto unknown = static_cast<Control>(99);
  ASSERT_EQ(mainWindowLayout().find(unknown), nullptr);
  EXPECT_DEATH(m_window.setText(unknown, "x"), "control 99 is not in the control table");
}

TEST_F(Win32MainWindowTest, NumberFieldsTakeOnlyDigitsPointAndMinus) {
  HWND field = control(Control::HeadField);
  SetFocus(field);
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
  EXPECT_EQ(m_window.text(Control::HeadField), "1.5x2");

  // The path field takes no typing at all.
  HWND path = control(Control::PathField);
  type(path, L"abc");
  EXPECT_EQ(m_window.text(Control::PathField), "");
}

TEST_F(Win32MainWindowTest, ReportsWhenANumberFieldLosesTheFocus) {
  SetFocus(control(Control::TailField));
  SetFocus(control(Control::HeadField));
  SetFocus(control(Control::PathField));
  SetFocus(control(Control::PlayButton));
  pump(30ms);
  EXPECT_EQ(m_events.log, (std::vector<std::string>{"focus 编辑框3", "focus 编辑框2"}));
}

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
  GetKeyboardState(keys);
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  pressKey(GetFocus(), VK_TAB);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(GetFocus(), control(Control::BatchButton));
}

TEST_F(Win32MainWindowTest, EnterPressesNothingAndEscClosesWithCodeZero) {
  for (Control id : {Control::PlayButton, Control::ChooseButton, Control::HeadField}) {
    SetFocus(control(id));
    pressKey(control(id), VK_RETURN);
  }
  std::erase_if(m_events.log, [](const std::string& entry) { return entry.starts_with("focus"); });
  EXPECT_TRUE(m_events.log.empty());

  m_window.setText(Control::LengthLabel, "歌曲总时间:03:05");
  SetFocus(control(Control::TailField));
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
  PostMessageW(m_window.handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(m_window.run(), 0);
  EXPECT_EQ(m_events.log, std::vector<std::string>{"destroy"});
}

TEST_F(Win32MainWindowTest, TheTimerTicksEverySecond) {
  pump(2300ms);
  EXPECT_GE(m_events.ticks.load(), 2);
  EXPECT_LE(m_events.ticks.load(), 3);
}

TEST_F(Win32MainWindowTest, DiscardsTheInputThatWaitedButNotTheRest) {
  HWND button = control(Control::CutButton);
  PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  PostMessageW(button, WM_KEYDOWN, VK_SPACE, 1);
  PostMessageW(button, WM_KEYUP, VK_SPACE, 0xC0000001);
  PostMessageW(m_window.handle(), WM_NCLBUTTONDOWN, HTCLOSE, 0);
  PostMessageW(m_window.handle(), WM_APP, 0, 0);
  m_window.discardPendingInput();
  MSG message;
  EXPECT_TRUE(PeekMessageW(&message, m_window.handle(), WM_APP, WM_APP, PM_NOREMOVE));
  pump(50ms);
  EXPECT_TRUE(m_events.log.empty());
  EXPECT_NE(m_window.handle(), nullptr);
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
    Win32MessageBox().show(text, icon, caption);
    watcher.join();
    return seenFuture.get();
  }
};

TEST_F(Win32MessageBoxTest, ShowsTheTextUnderTheCaptionGiven) {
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
  const Seen seen = showAndDismiss("保存失败!", MessageIcon::Exclamation, "提示", 2200ms);
  EXPECT_FALSE(seen.windowEnabled);
  EXPECT_GE(seen.ticksWhileUp, 2);
  EXPECT_TRUE(IsWindowEnabled(m_window.handle()));
  EXPECT_TRUE(std::none_of(m_events.log.begin(), m_events.log.end(),
                           [](const std::string& entry) { return entry.starts_with("click"); }));
}

}  // namespace
}  // namespace velkaro
