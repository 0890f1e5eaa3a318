#include "platform/win32/win32_main_window.h"

#include <commctrl.h>
#include <imm.h>
#include <oleacc.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/win32/win32_font.h"
#include "platform/win32/win32_text.h"

namespace velkaro {

namespace {

constexpr wchar_t kWindowClass[] = L"VelkaroMainWindow";
// The program's icon in the resources (velkaro.rc).
constexpr int kIconResource = 1;
constexpr int kFirstControlId = 1000;
constexpr int kCaptionPixels = 12;
constexpr int kBaseDpi = 96;
constexpr UINT_PTR kForwardSubclass = 1;
constexpr UINT_PTR kNumberSubclass = 2;
constexpr UINT kMenuCommandStep = 16;
// The system's own commands (SC_SIZE and after) start here; the low four bits of a system menu
// command are the system's.
constexpr UINT kSystemCommands = 0xF000;
constexpr WPARAM kSystemCommandBits = 0xFFF0;

bool isEditBox(ControlKind kind) {
  return kind == ControlKind::PathField || kind == ControlKind::NumberField;
}

// Buttons and group boxes read "&" as the mark of a keyboard shortcut; a caption such as the
// file name "Tom & Jerry.mp3" must show as it is.
bool readsMnemonics(ControlKind kind) {
  return kind == ControlKind::Button || kind == ControlKind::GroupBox;
}

std::wstring replaceAll(std::wstring text, std::wstring_view from, std::wstring_view to) {
  for (std::size_t at = text.find(from); at != std::wstring::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Menus read "&" as the mark of a keyboard shortcut too.
std::wstring menuText(std::string_view text) { return replaceAll(toWide(text), L"&", L"&&"); }

// A menu's item at its end: a string item with the given command, type and state.
void appendItem(HMENU menu, const std::wstring& text, UINT command, UINT type, UINT state) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_STATE;
  info.fType = MFT_STRING | type;
  info.fState = state;
  info.wID = command;
  info.dwTypeData = const_cast<wchar_t*>(text.c_str());
  InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &info);
}

UINT dpiOf(HWND window) {
  // GetDpiForWindow exists from Windows 10 1607 on; before, the screen's dpi is the system's.
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (dpiForWindow) {
    if (const UINT dpi = dpiForWindow(window)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

// A group box's children report to the group box; the window is where their events belong.
LRESULT CALLBACK forwardToWindow(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR window) {
  switch (message) {
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      return SendMessageW(reinterpret_cast<HWND>(window), message, wParam, lParam);
    case WM_ERASEBKGND: {
      // A group box paints only its frame and caption; the window cannot paint under it
      // either, because it clips its children.
      RECT inside;
      GetClientRect(control, &inside);
      FillRect(reinterpret_cast<HDC>(wParam), &inside, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(control, forwardToWindow, kForwardSubclass);
      break;
    default:
      break;
  }
  return DefSubclassProc(control, message, wParam, lParam);
}

[[noreturn]] void unknownControl(Control id) {
  std::fprintf(stderr, "Win32MainWindow: control %d is not in the control table\n",
               static_cast<int>(id));
  std::fflush(stderr);
  std::abort();
}

bool typedIntoNumber(WPARAM character) {
  return character == L'-' || character == L'.' || (character >= L'0' && character <= L'9');
}

LRESULT CALLBACK numberFieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR) {
  // Control characters (Backspace, Ctrl+C, Ctrl+V ...) are editing rather than typing and pass;
  // text pasted in is not filtered.
  if (message == WM_CHAR && wParam >= 0x20 && !typedIntoNumber(wParam)) return 0;
  if (message == WM_NCDESTROY) RemoveWindowSubclass(field, numberFieldProc, kNumberSubclass);
  return DefSubclassProc(field, message, wParam, lParam);
}

void registerWindowClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  if (GetClassInfoExW(instance, kWindowClass, &windowClass)) return;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                                    IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                    GetSystemMetrics(SM_CYICON), LR_SHARED));
  windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                                      IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  if (!windowClass.hIcon) windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  RegisterClassExW(&windowClass);
}

// The files a drop carries (CF_HDROP), as the program names paths.
std::vector<std::string> pathsOf(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
    paths.push_back(toUtf8(path));
  }
  return paths;
}

std::vector<std::string> pathsOf(IDataObject* data) {
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (!data || FAILED(data->GetData(&format, &medium))) return {};
  std::vector<std::string> paths;
  if (void* drop = GlobalLock(medium.hGlobal)) {
    paths = pathsOf(static_cast<HDROP>(drop));
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return paths;
}

}  // namespace

// The window as an OLE drop target: asks the program once as a drag enters and answers every
// move over the window with that, so that the disk is not asked at each mouse move.
class Win32MainWindow::DropTarget final : public IDropTarget {
 public:
  explicit DropTarget(Win32MainWindow& window) : m_window(window) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == IID_IUnknown || id == IID_IDropTarget) {
      *out = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Owned by the window, which revokes it before it goes.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    m_taken = m_window.takeDrop(pathsOf(data), false);
    return answer(effect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    return answer(effect);
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    m_taken = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    m_taken = m_window.takeDrop(pathsOf(data), true);
    answer(effect);
    m_taken = false;
    return S_OK;
  }

 private:
  HRESULT answer(DWORD* effect) const {
    if (!effect) return E_INVALIDARG;
    // The song is read where it lies: a copy, never a move.
    *effect = m_taken && (*effect & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }

  Win32MainWindow& m_window;
  bool m_taken = false;
};

Win32MainWindow::Win32MainWindow(const WindowLayout& layout, WindowEvents& events,
                                 HINSTANCE instance)
    : m_layout(layout), m_events(events) {
  registerWindowClass(instance, windowProc);

  // Every caption must be readable, so the face is chosen by the glyphs of all of them.
  std::wstring captions = toWide(layout.title);
  for (const ControlRow& row : layout.controls) captions += toWide(row.text);
  m_face = captionFace(captions);

  // Fixed border, a close box and no minimise or maximise box.
  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  m_window = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, toWide(layout.title).c_str(),
                             kStyle, CW_USEDEFAULT, CW_USEDEFAULT, layout.outerWidth,
                             layout.outerHeight, nullptr, nullptr, instance, this);
  if (!m_window) return;

  int id = kFirstControlId;
  for (const ControlRow& row : layout.controls) buildControl(row, instance, id++);
  stackControls();
  applyScale(dpiOf(m_window));
  nameForScreenReaders();
  acceptDrops();
  buildMenus();
  if (layout.timerPeriodMs > 0) {
    SetTimer(m_window, kTimerId, static_cast<UINT>(layout.timerPeriodMs), nullptr);
  }
}

Win32MainWindow::~Win32MainWindow() {
  if (m_window) {
    m_quiet = true;
    m_closed = true;
    DestroyWindow(m_window);
  }
  if (m_accessibility) m_accessibility->Release();
  if (m_contextMenu) DestroyMenu(m_contextMenu);
  DeleteObject(m_font);
  DeleteObject(m_struckFont);
}

void Win32MainWindow::buildControl(const ControlRow& row, HINSTANCE instance, int id) {
  const Built* parentControl = row.parent ? find(*row.parent) : nullptr;
  HWND parent = parentControl ? parentControl->window : m_window;

  const wchar_t* windowClass = L"BUTTON";
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  DWORD extendedStyle = 0;
  switch (row.kind) {
    case ControlKind::GroupBox:
      style |= BS_GROUPBOX | WS_CLIPCHILDREN;
      // Tab goes into the group box to the controls it holds.
      extendedStyle = WS_EX_CONTROLPARENT;
      break;
    case ControlKind::PathField:
    case ControlKind::NumberField:
      windowClass = L"EDIT";
      style |= WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
      if (row.kind == ControlKind::PathField) style |= ES_READONLY;
      extendedStyle = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::Label:
      windowClass = L"STATIC";
      // One line, vertically centred, "&" shown as it is.
      style |= SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;
      break;
    case ControlKind::Button:
      // A plain push button: no button is the default, so Enter presses none.
      style |= WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER;
      break;
  }
  std::wstring text = toWide(row.text);
  if (readsMnemonics(row.kind)) text = replaceAll(std::move(text), L"&", L"&&");
  HWND window = CreateWindowExW(
      extendedStyle, windowClass, text.c_str(), style, row.left, row.top, row.width, row.height,
      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (!window) return;

  if (row.kind == ControlKind::GroupBox) {
    SetWindowSubclass(window, forwardToWindow, kForwardSubclass,
                      reinterpret_cast<DWORD_PTR>(m_window));
  }
  if (isEditBox(row.kind)) {
    // No length limit.
    SendMessageW(window, EM_SETLIMITTEXT, 0, 0);
  }
  if (row.kind == ControlKind::NumberField) {
    SetWindowSubclass(window, numberFieldProc, kNumberSubclass, 0);
    // An input method would compose text past the key filter; digits need none.
    ImmAssociateContextEx(window, nullptr, 0);
  }
  m_controls.push_back({&row, window});
}

void Win32MainWindow::buildMenus() {
  if (m_layout.menu.empty()) return;
  UINT command = kFirstMenuCommand;
  for (const MenuRow& row : m_layout.menu) {
    m_menuItems.push_back({&row, command});
    command += kMenuCommandStep;
  }
  m_systemMenu = GetSystemMenu(m_window, FALSE);
  if (m_systemMenu) {
    AppendMenuW(m_systemMenu, MF_SEPARATOR, 0, nullptr);
    appendMenuItems(m_systemMenu);
  }
  m_contextMenu = CreatePopupMenu();
  if (m_contextMenu) appendMenuItems(m_contextMenu);
}

void Win32MainWindow::appendMenuItems(HMENU menu) const {
  HMENU submenu = nullptr;
  std::string_view submenuName;
  for (const MenuState& item : m_menuItems) {
    const MenuRow& row = *item.row;
    HMENU into = menu;
    if (row.submenu.empty()) {
      submenu = nullptr;
      if (row.separatorBefore) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else if (!submenu || row.submenu != submenuName) {
      // The first row of a submenu: a separator before it goes before the submenu's own item.
      if (row.separatorBefore) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      submenu = CreatePopupMenu();
      submenuName = row.submenu;
      if (!submenu) continue;
      AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(submenu),
                  menuText(row.submenu).c_str());
      into = submenu;
    } else {
      if (row.separatorBefore) AppendMenuW(submenu, MF_SEPARATOR, 0, nullptr);
      into = submenu;
    }
    if (!into) continue;
    // A choice shows a bullet when it is on; an option, a check mark.
    appendItem(
        into, menuText(row.text), item.command,
        row.kind == MenuItemKind::Choice ? MFT_RADIOCHECK : 0,
        (item.checked ? MFS_CHECKED : MFS_UNCHECKED) | (item.enabled ? MFS_ENABLED : MFS_GRAYED));
  }
}

void Win32MainWindow::applyMenuState(const MenuState& item) const {
  for (HMENU menu : {m_systemMenu, m_contextMenu}) {
    if (!menu) continue;
    // By command, which finds the item in its submenu as well.
    CheckMenuItem(menu, item.command, MF_BYCOMMAND | (item.checked ? MF_CHECKED : MF_UNCHECKED));
    EnableMenuItem(menu, item.command, MF_BYCOMMAND | (item.enabled ? MF_ENABLED : MF_GRAYED));
  }
}

Win32MainWindow::MenuState* Win32MainWindow::findMenuItem(MenuItem item) {
  for (MenuState& state : m_menuItems) {
    if (state.row->id == item) return &state;
  }
  return nullptr;
}

void Win32MainWindow::setChecked(MenuItem item, bool checked) {
  MenuState* state = findMenuItem(item);
  if (!state) return;
  if (checked && state->row->kind == MenuItemKind::Choice) {
    // One choice of a group is on at a time.
    for (MenuState& other : m_menuItems) {
      if (&other != state && other.checked && sameChoiceGroup(*other.row, *state->row)) {
        other.checked = false;
        applyMenuState(other);
      }
    }
  }
  state->checked = checked;
  applyMenuState(*state);
}

void Win32MainWindow::setEnabled(MenuItem item, bool enabled) {
  MenuState* state = findMenuItem(item);
  if (!state) return;
  state->enabled = enabled;
  applyMenuState(*state);
}

bool Win32MainWindow::menuCommand(UINT command) {
  for (const MenuState& item : m_menuItems) {
    if (item.command != command) continue;
    // A command of a greyed item can only be a stale one: the menus never send it.
    if (item.enabled && !m_closed) m_events.menuChosen(item.row->id);
    return true;
  }
  return false;
}

bool Win32MainWindow::openContextMenu(HWND clicked, LPARAM point) {
  if (!m_contextMenu || m_closed) return false;
  // The edit boxes open their own edit menu; this one is never theirs.
  const Built* control = find(clicked);
  if (control && isEditBox(control->row->kind)) return false;
  POINT at{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
  if (at.x == -1 && at.y == -1) {
    // From the keyboard: at the control that has the focus, else at the window's corner.
    HWND focus = GetFocus();
    RECT place;
    if (focus && IsChild(m_window, focus) && GetWindowRect(focus, &place)) {
      at = {place.left, place.bottom};
    } else {
      at = {0, 0};
      ClientToScreen(m_window, &at);
    }
  } else if (SendMessageW(m_window, WM_NCHITTEST, 0, point) != HTCLIENT) {
    // The title bar and the frame open the system menu, which holds the same items.
    return false;
  }
  // The chosen item comes back as a WM_COMMAND.
  TrackPopupMenu(m_contextMenu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0,
                 m_window, nullptr);
  return true;
}

void Win32MainWindow::acceptDrops() {
  m_dropTarget = std::make_unique<DropTarget>(*this);
  m_dropTargetRegistered = SUCCEEDED(RegisterDragDrop(m_window, m_dropTarget.get()));
  // Without OLE on this thread Explorer still drops files through WM_DROPFILES, but cannot be
  // told before the drop that the window would refuse them.
  if (!m_dropTargetRegistered) DragAcceptFiles(m_window, TRUE);
}

IDropTarget* Win32MainWindow::dropTarget() const {
  return m_dropTargetRegistered ? m_dropTarget.get() : nullptr;
}

bool Win32MainWindow::takeDrop(std::vector<std::string> paths, bool drop) {
  // A window disabled by its message box or dialog takes nothing until that has gone.
  if (m_closed || !m_window || !IsWindowEnabled(m_window)) return false;
  if (!m_events.takesDrop(paths)) return false;
  if (drop) {
    // A song that cannot be loaded shows a box, which must not keep the program the file came
    // from waiting for the end of its drag.
    m_dropped.push_back(std::move(paths));
    PostMessageW(m_window, kDroppedMessage, 0, 0);
  }
  return true;
}

void Win32MainWindow::stackControls() {
  // Siblings that overlap paint in stacking order, and the stacking order is also the Tab
  // order. Where a label reaches under an edit box the box lies on top; where a label reaches
  // under the next label ("开头减去" under its "秒"), the later one lies on top. The controls
  // Tab visits keep the table's order among themselves.
  std::vector<HWND> topDown;
  for (const Built& control : m_controls) {
    if (isEditBox(control.row->kind)) topDown.push_back(control.window);
  }
  for (const Built& control : m_controls) {
    const ControlKind kind = control.row->kind;
    if (!isEditBox(kind) && kind != ControlKind::Label) topDown.push_back(control.window);
  }
  for (auto control = m_controls.rbegin(); control != m_controls.rend(); ++control) {
    if (control->row->kind == ControlKind::Label) topDown.push_back(control->window);
  }
  for (auto window = topDown.rbegin(); window != topDown.rend(); ++window) {
    SetWindowPos(*window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void Win32MainWindow::nameForScreenReaders() {
  // A screen reader names a control by its visible text; edit boxes and the captionless group
  // box have none, so they carry the table's name as an annotation.
  IAccPropServices* services = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IAccPropServices, reinterpret_cast<void**>(&services))) ||
      !services) {
    return;
  }
  for (const Built& control : m_controls) {
    const ControlRow& row = *control.row;
    if (!row.accessibleName.empty()) {
      services->SetHwndPropStr(control.window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                               PROPID_ACC_NAME, toWide(row.accessibleName).c_str());
    }
    if (!row.accessibleDescription.empty()) {
      services->SetHwndPropStr(control.window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                               PROPID_ACC_DESCRIPTION, toWide(row.accessibleDescription).c_str());
    }
  }
  m_accessibility = services;
}

int Win32MainWindow::scaled(int pixels) const { return MulDiv(pixels, m_dpi, kBaseDpi); }

void Win32MainWindow::applyScale(UINT dpi) {
  m_dpi = dpi > 0 ? dpi : kBaseDpi;
  HFONT font = createCaptionFont(m_face, scaled(kCaptionPixels), false);
  HFONT struckFont = createCaptionFont(m_face, scaled(kCaptionPixels), true);
  for (const Built& control : m_controls) {
    const ControlRow& row = *control.row;
    SetWindowPos(control.window, nullptr, scaled(row.left), scaled(row.top), scaled(row.width),
                 scaled(row.height), SWP_NOZORDER | SWP_NOACTIVATE);
    const bool struck = row.font == ControlFont::StruckThrough12px;
    SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(struck ? struckFont : font),
                 TRUE);
  }
  SetWindowPos(m_window, nullptr, 0, 0, scaled(m_layout.outerWidth), scaled(m_layout.outerHeight),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  DeleteObject(std::exchange(m_font, font));
  DeleteObject(std::exchange(m_struckFont, struckFont));
}

void Win32MainWindow::placeCentred() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
  RECT outer;
  GetWindowRect(m_window, &outer);
  const RECT& work = monitor.rcWork;
  const int left = work.left + ((work.right - work.left) - (outer.right - outer.left)) / 2;
  const int top = work.top + ((work.bottom - work.top) - (outer.bottom - outer.top)) / 2;
  SetWindowPos(m_window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MainWindow::show(int showCommand) {
  if (!m_window) return;
  placeCentred();
  ShowWindow(m_window, showCommand);
  UpdateWindow(m_window);
  // The first thing to do is to choose a song; a number field holding the focus at the start
  // would be rewritten as soon as the user clicks anywhere.
  for (const Built& control : m_controls) {
    if (control.row->kind == ControlKind::Button) {
      SetFocus(control.window);
      break;
    }
  }
}

int Win32MainWindow::run() {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got < 0) return 0;
    processMessage(message);
  }
}

void Win32MainWindow::processMessage(MSG& message) {
  // Tab and Shift+Tab move the focus, Esc arrives as IDCANCEL and Enter as IDOK.
  if (m_window && IsDialogMessageW(m_window, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

LRESULT CALLBACK Win32MainWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* self = static_cast<Win32MainWindow*>(creation->lpCreateParams);
    self->m_window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->m_window = nullptr;
    self->m_controls.clear();
    // The system menu goes with the window.
    self->m_systemMenu = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->handleMessage(message, wParam, lParam);
}

LRESULT Win32MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      command(wParam, lParam);
      return 0;
    case WM_SYSCOMMAND: {
      const auto item = static_cast<UINT>(wParam & kSystemCommandBits);
      if (item < kSystemCommands && menuCommand(item)) return 0;
      break;
    }
    case WM_CONTEXTMENU:
      if (openContextMenu(reinterpret_cast<HWND>(wParam), lParam)) return 0;
      break;
    case WM_TIMER:
      if (wParam != kTimerId) break;
      if (!m_closed) m_events.timerTick();
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      const Built* control = find(reinterpret_cast<HWND>(lParam));
      SetTextColor(dc, RGB(0, 0, 0));
      // Edit boxes are black on white, the read-only path field too; labels sit on the
      // window's button-face colour.
      if (control && isEditBox(control->row->kind)) {
        SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
      }
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_ACTIVATE:
      // A plain window forgets its focused control when another window comes to the front.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(m_window, focus)) m_lastFocus = focus;
      } else if (m_lastFocus && IsWindow(m_lastFocus)) {
        SetFocus(m_lastFocus);
      }
      return 0;
    case WM_DPICHANGED: {
      applyScale(HIWORD(wParam));
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(m_window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DROPFILES: {
      const auto drop = reinterpret_cast<HDROP>(wParam);
      takeDrop(pathsOf(drop), true);
      DragFinish(drop);
      return 0;
    }
    case kDroppedMessage:
      if (!m_dropped.empty()) {
        const std::vector<std::string> paths = std::move(m_dropped.front());
        m_dropped.erase(m_dropped.begin());
        if (!m_closed) m_events.dropped(paths);
      }
      return 0;
    case WM_DESTROY:
      destroyed();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(m_window, message, wParam, lParam);
}

void Win32MainWindow::command(WPARAM wParam, LPARAM lParam) {
  const auto from = reinterpret_cast<HWND>(lParam);
  if (!from) {
    // An item of the context menu.
    if (HIWORD(wParam) == 0 && menuCommand(LOWORD(wParam))) return;
    // The dialog keys: Esc closes, as the close box does; Enter (IDOK) presses nothing.
    if (LOWORD(wParam) == IDCANCEL) PostMessageW(m_window, WM_CLOSE, 0, 0);
    return;
  }
  const Built* control = find(from);
  if (!control || m_closed) return;
  const ControlRow& row = *control->row;
  if (row.kind == ControlKind::Button && HIWORD(wParam) == BN_CLICKED) {
    m_events.clicked(row.id);
  } else if (row.kind == ControlKind::NumberField && HIWORD(wParam) == EN_KILLFOCUS) {
    m_events.focusLost(row.id);
  }
}

void Win32MainWindow::destroyed() {
  KillTimer(m_window, kTimerId);
  if (m_dropTargetRegistered) {
    RevokeDragDrop(m_window);
    // A drag source may still hold the target: cut it off before the target goes with the
    // window.
    CoDisconnectObject(m_dropTarget.get(), 0);
    m_dropTargetRegistered = false;
  }
  if (!m_closed) {
    m_closed = true;
    // Every control still exists here: children go after their parent's WM_DESTROY.
    m_events.willBeDestroyed();
  }
  if (m_accessibility) {
    const MSAAPROPID annotated[] = {PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION};
    for (const Built& control : m_controls) {
      m_accessibility->ClearHwndProps(control.window, static_cast<DWORD>(OBJID_CLIENT),
                                      CHILDID_SELF, annotated, 2);
    }
  }
  if (!m_quiet) PostQuitMessage(0);
}

const Win32MainWindow::Built* Win32MainWindow::find(Control id) const {
  // Acting on another control, or on none, would leave the window wrong without a trace.
  if (!m_layout.find(id)) unknownControl(id);
  for (const Built& control : m_controls) {
    if (control.row->id == id) return &control;
  }
  // In the table, but the window has gone (or never came): nothing left to act on.
  return nullptr;
}

const Win32MainWindow::Built* Win32MainWindow::find(HWND window) const {
  for (const Built& control : m_controls) {
    if (control.window == window) return &control;
  }
  return nullptr;
}

HWND Win32MainWindow::control(Control id) const {
  const Built* found = find(id);
  return found ? found->window : nullptr;
}

std::string Win32MainWindow::text(Control id) const {
  const Built* control = find(id);
  if (!control) return {};
  const int length = GetWindowTextLengthW(control->window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control->window, text.data(), length + 1)));
  if (readsMnemonics(control->row->kind)) text = replaceAll(std::move(text), L"&&", L"&");
  return toUtf8(text);
}

void Win32MainWindow::setText(Control id, std::string_view text) {
  const Built* control = find(id);
  if (!control) return;
  std::wstring wide = toWide(text);
  if (readsMnemonics(control->row->kind)) wide = replaceAll(std::move(wide), L"&", L"&&");
  SetWindowTextW(control->window, wide.c_str());
}

void Win32MainWindow::setEnabled(Control id, bool enabled) {
  if (const Built* control = find(id)) EnableWindow(control->window, enabled ? TRUE : FALSE);
}

void Win32MainWindow::repaint(Control id) {
  if (const Built* control = find(id)) {
    RedrawWindow(control->window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
}

void Win32MainWindow::discardPendingInput() {
  MSG message;
  while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
  // Clicks on the title bar and the close box too.
  while (PeekMessageW(&message, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
  }
  // And files dropped meanwhile.
  while (PeekMessageW(&message, nullptr, WM_DROPFILES, WM_DROPFILES, PM_REMOVE)) {
    DragFinish(reinterpret_cast<HDROP>(message.wParam));
  }
  while (PeekMessageW(&message, m_window, kDroppedMessage, kDroppedMessage, PM_REMOVE)) {
  }
  m_dropped.clear();
}

}  // namespace velkaro
