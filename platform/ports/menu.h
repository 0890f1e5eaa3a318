#pragma once

#include <optional>
#include <string_view>

namespace velkaro {

// The items of the window's menu, which takes no room on the window: a context menu, and on
// Windows the window's system menu too.
enum class MenuItem {
  SampleAccurate,  // 精确到采样
  HeadSilence,     // 剪掉开头的静音
  TailSilence,     // 剪掉结尾的静音
  KeepSilence0,    // 保留的静音 ▸ 0 秒
  KeepSilence01,   // 0.1 秒
  KeepSilence025,  // 0.25 秒
  KeepSilence05,   // 0.5 秒
  KeepSilence1,    // 1 秒
  FadeIn0,         // 淡入淡出 ▸ 不淡入
  FadeIn1,         // 淡入 1 秒
  FadeIn2,         // 淡入 2 秒
  FadeIn3,         // 淡入 3 秒
  FadeIn4,         // 淡入 4 秒
  FadeIn5,         // 淡入 5 秒
  FadeOut0,        // 不淡出
  FadeOut1,        // 淡出 1 秒
  FadeOut2,        // 淡出 2 秒
  FadeOut3,        // 淡出 3 秒
  FadeOut4,        // 淡出 4 秒
  FadeOut5,        // 淡出 5 秒
  Normalize,       // 音量统一到 -18 LUFS
  KeepTime,        // 保留原文件的修改时间
  PreviewCut,      // 试听剪辑
};

enum class MenuItemKind {
  Option,  // a check item: on or off
  Choice,  // a radio item: one of its submenu's items is on
  Action,  // does something when chosen
};

// One row of the menu, in the order shown. Rows that name a submenu are its items; consecutive
// rows with the same submenu share it.
struct MenuRow {
  MenuItem id;
  std::string_view text;
  MenuItemKind kind;
  std::string_view submenu = {};
  // A separator line goes before the row: before its submenu for a submenu's first row, within
  // the submenu for a later one.
  bool separatorBefore = false;
  // Choices of one submenu and one group exclude one another; a submenu may hold several groups.
  std::string_view group = {};
};

// Whether turning one of these rows on turns the other off: both are choices of the same group.
inline bool sameChoiceGroup(const MenuRow& a, const MenuRow& b) {
  return a.kind == MenuItemKind::Choice && b.kind == MenuItemKind::Choice &&
         a.submenu == b.submenu && a.group == b.group;
}

// The menu as the program sets it. The adapter keeps each item's state however the menu is
// opened, and tells the window's events when an item is chosen.
class Menu {
 public:
  virtual ~Menu() = default;
  // For an option: on or off; for a choice: the one of its group that is on (the others go
  // off).
  virtual void setChecked(MenuItem item, bool checked) = 0;
  virtual void setEnabled(MenuItem item, bool enabled) = 0;
};

}  // namespace velkaro
