#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "platform/qt/qt_window_menu.h"
#include "tests/qt/qt_test_support.h"
#include "window/main_window_layout.h"

namespace velkaro {
namespace {

using Action = QAccessibleActionInterface;

// Where an item is: in the top menu, or in the submenu below the top menu's item at this place.
constexpr int kTop = -1;
constexpr int kKeep = 3;   // 保留的静音
constexpr int kFades = 4;  // 淡入淡出

// What a screen reader is told of the window's menu, read through Qt's accessibility as the
// AT-SPI bridge reads it.
class MenuAccessibleTest : public testing::Test {
 protected:
  void TearDown() override {
    while (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
      if (QApplication::activePopupWidget() == popup) break;
    }
  }

  QAccessibleInterface* topMenu() { return QAccessible::queryAccessibleInterface(menu.menu()); }

  // The submenu below the top menu's item at `opener`; the top menu itself for kTop.
  QAccessibleInterface* submenu(int opener) {
    return opener == kTop ? topMenu() : topMenu()->child(opener)->child(0);
  }

  QAccessibleInterface* entry(int in, int index) { return submenu(in)->child(index); }

  // Opens the menu, and the submenu from its item where asked.
  void open(int in) {
    menu.menu()->popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.menu()));
    if (in == kTop) return;
    topMenu()->child(in)->actionInterface()->doAction(Action::showMenuAction());
    QMenu* opened = qobject_cast<QMenu*>(submenu(in)->object());
    ASSERT_TRUE(QTest::qWaitFor([opened] { return opened->isVisible(); }, 5000));
  }

  std::vector<MenuItem> chosen;
  // Whether a menu was still open when each item was reported.
  std::vector<bool> menuOpenWhenChosen;
  QtWindowMenu menu{mainWindowLayout().menu, [this](MenuItem item) {
                      chosen.push_back(item);
                      menuOpenWhenChosen.push_back(QApplication::activePopupWidget() != nullptr);
                    }};
};

struct Expected {
  const char* what;
  int in;
  int index;
  QAccessible::Role role;
  const char* name;
  QStringList actions;
};

// The window's menu, item by item.
const std::vector<Expected>& items() {
  const auto radio = [](int in, int index, const char* name) {
    return Expected{
        "a choice", in, index, QAccessible::RadioButton, name, {Action::toggleAction()}};
  };
  static const std::vector<Expected> items = {
      {"an option", kTop, 0, QAccessible::CheckBox, "精确到采样", {Action::toggleAction()}},
      {"an option", kTop, 1, QAccessible::CheckBox, "剪掉开头的静音", {Action::toggleAction()}},
      {"an option", kTop, 2, QAccessible::CheckBox, "剪掉结尾的静音", {Action::toggleAction()}},
      {"a submenu's item",
       kTop,
       kKeep,
       QAccessible::MenuItem,
       "保留的静音",
       {Action::showMenuAction()}},
      {"a submenu's item",
       kTop,
       kFades,
       QAccessible::MenuItem,
       "淡入淡出",
       {Action::showMenuAction()}},
      {"an option",
       kTop,
       5,
       QAccessible::CheckBox,
       "音量统一到 -18 LUFS",
       {Action::toggleAction()}},
      {"an option",
       kTop,
       6,
       QAccessible::CheckBox,
       "保留原文件的修改时间",
       {Action::toggleAction()}},
      {"the separator", kTop, 7, QAccessible::Separator, "", {}},
      {"the plain action", kTop, 8, QAccessible::MenuItem, "试听剪辑", {Action::pressAction()}},
      radio(kKeep, 0, "0 秒"),
      radio(kKeep, 1, "0.1 秒"),
      radio(kKeep, 2, "0.25 秒"),
      radio(kKeep, 3, "0.5 秒"),
      radio(kKeep, 4, "1 秒"),
      radio(kFades, 0, "不淡入"),
      radio(kFades, 1, "淡入 1 秒"),
      radio(kFades, 2, "淡入 2 秒"),
      radio(kFades, 3, "淡入 3 秒"),
      radio(kFades, 4, "淡入 4 秒"),
      radio(kFades, 5, "淡入 5 秒"),
      {"the fades' separator", kFades, 6, QAccessible::Separator, "", {}},
      radio(kFades, 7, "不淡出"),
      radio(kFades, 8, "淡出 1 秒"),
      radio(kFades, 9, "淡出 2 秒"),
      radio(kFades, 10, "淡出 3 秒"),
      radio(kFades, 11, "淡出 4 秒"),
      radio(kFades, 12, "淡出 5 秒"),
  };
  return items;
}

// Options read as check boxes and choices as radio buttons; the rest as Qt reads a menu. Each
// item has its place in its menu, and the submenu its place below its item.
TEST_F(MenuAccessibleTest, EveryItemReadsAsWhatItIsInItsPlace) {
  ASSERT_NE(topMenu(), nullptr);
  EXPECT_EQ(topMenu()->role(), QAccessible::PopupMenu);
  EXPECT_EQ(topMenu()->childCount(), 9);
  for (const auto& [opener, count] : {std::pair{kKeep, 5}, {kFades, 13}}) {
    SCOPED_TRACE(opener);
    EXPECT_EQ(submenu(opener)->role(), QAccessible::PopupMenu);
    EXPECT_EQ(submenu(opener)->childCount(), count);
    EXPECT_EQ(submenu(opener)->parent(), topMenu()->child(opener));
    EXPECT_EQ(topMenu()->child(opener)->indexOfChild(submenu(opener)), 0);
  }
  for (const Expected& c : items()) {
    SCOPED_TRACE(std::string(c.what) + " " + c.name + " at " + std::to_string(c.index));
    QAccessibleInterface* parent = submenu(c.in);
    QAccessibleInterface* item = parent->child(c.index);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), c.role);
    EXPECT_EQ(item->text(QAccessible::Name), test::qs(c.name));
    EXPECT_EQ(item->parent(), parent);
    EXPECT_EQ(parent->indexOfChild(item), c.index);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(item->object()), item);
    ASSERT_NE(item->actionInterface(), nullptr);
    EXPECT_EQ(item->actionInterface()->actionNames(), c.actions);
    EXPECT_EQ(item->state().disabled, c.role == QAccessible::Separator);
    EXPECT_FALSE(item->state().checked);
  }
}

// An item reads checked exactly while its check mark shows; choices exclude each other.
TEST_F(MenuAccessibleTest, CheckedStateFollowsTheCheckMarks) {
  const struct {
    const char* what;
    MenuItem item;
    bool checked;
    std::set<std::string> checkedNames;
  } cases[] = {
      {"an option on", MenuItem::SampleAccurate, true, {"精确到采样"}},
      {"a choice on", MenuItem::KeepSilence025, true, {"精确到采样", "0.25 秒"}},
      {"another choice on", MenuItem::KeepSilence1, true, {"精确到采样", "1 秒"}},
      {"another option on",
       MenuItem::KeepTime,
       true,
       {"精确到采样", "1 秒", "保留原文件的修改时间"}},
      {"an option off", MenuItem::SampleAccurate, false, {"1 秒", "保留原文件的修改时间"}},
      // The fades' two groups share their submenu, each with its own choice on.
      {"a fade-in on", MenuItem::FadeIn0, true, {"1 秒", "保留原文件的修改时间", "不淡入"}},
      {"a fade-out on",
       MenuItem::FadeOut3,
       true,
       {"1 秒", "保留原文件的修改时间", "不淡入", "淡出 3 秒"}},
      {"another fade-in on",
       MenuItem::FadeIn5,
       true,
       {"1 秒", "保留原文件的修改时间", "淡入 5 秒", "淡出 3 秒"}},
      {"the loudness on",
       MenuItem::Normalize,
       true,
       {"1 秒", "保留原文件的修改时间", "淡入 5 秒", "淡出 3 秒", "音量统一到 -18 LUFS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    menu.setChecked(c.item, c.checked);
    for (const Expected& e : items()) {
      SCOPED_TRACE(e.name);
      EXPECT_EQ(entry(e.in, e.index)->state().checked, c.checkedNames.contains(e.name));
    }
  }
}

// Choosing an item through its action closes the open menus at once and reports the item once
// the call has returned, so that what the item opens cannot hold up the screen reader.
TEST_F(MenuAccessibleTest, ChoosingAnItemClosesTheMenusThenReportsIt) {
  const struct {
    const char* what;
    int in;
    int index;
    MenuItem item;
  } cases[] = {
      {"an option", kTop, 0, MenuItem::SampleAccurate},
      {"a choice in the submenu", kKeep, 2, MenuItem::KeepSilence025},
      {"a fade-out choice", kFades, 10, MenuItem::FadeOut3},
      {"the loudness", kTop, 5, MenuItem::Normalize},
      {"the plain action", kTop, 8, MenuItem::PreviewCut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    chosen.clear();
    menuOpenWhenChosen.clear();
    open(c.in);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QAccessibleActionInterface* action = entry(c.in, c.index)->actionInterface();
    action->doAction(action->actionNames().value(0));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(chosen.empty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(chosen, std::vector<MenuItem>{c.item});
    EXPECT_EQ(menuOpenWhenChosen, std::vector<bool>{false});
  }
}

// A disabled item reads so and cannot be chosen; enabled again, it reads enabled.
TEST_F(MenuAccessibleTest, DisabledItemsReadDisabledAndDoNothing) {
  const struct {
    const char* what;
    int in;
    int index;
    MenuItem item;
  } cases[] = {
      {"an option", kTop, 1, MenuItem::HeadSilence},
      {"a choice", kKeep, 3, MenuItem::KeepSilence05},
      {"a fade-in choice", kFades, 1, MenuItem::FadeIn1},
      {"the plain action", kTop, 8, MenuItem::PreviewCut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QAccessibleInterface* item = entry(c.in, c.index);
    menu.setEnabled(c.item, false);
    EXPECT_TRUE(item->state().disabled);
    item->actionInterface()->doAction(item->actionInterface()->actionNames().value(0));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(chosen.empty());
    menu.setEnabled(c.item, true);
    EXPECT_FALSE(item->state().disabled);
  }
}

// The same items below an edit box's own menu read there, at their places in it, while that
// menu is open; the edit box's own items read as Qt reads them. The item the keyboard is on
// reads focused.
TEST_F(MenuAccessibleTest, ItemsReadInTheMenuTheyAreShownIn) {
  QLineEdit edit;
  edit.setText(QStringLiteral("12.5"));
  edit.show();
  QMenu* own = edit.createStandardContextMenu();
  const qsizetype before = own->actions().size();
  bool inspected = false;
  const std::function<void()> inspect = [&] {
    inspected = true;
    QAccessibleInterface* editMenu = QAccessible::queryAccessibleInterface(own);
    ASSERT_NE(editMenu, nullptr);
    ASSERT_EQ(editMenu->childCount(), before + 1 + 9);
    for (int i = 0; i < before; ++i) {
      SCOPED_TRACE(own->actions().at(i)->text().toStdString());
      QAccessibleInterface* item = editMenu->child(i);
      const bool separator = own->actions().at(i)->isSeparator();
      EXPECT_EQ(item->role(), separator ? QAccessible::Separator : QAccessible::MenuItem);
      EXPECT_EQ(editMenu->indexOfChild(item), i);
    }
    for (const Expected& e : items()) {
      if (e.in != kTop) continue;
      SCOPED_TRACE(std::string(e.what) + " at " + std::to_string(e.index));
      const int index = static_cast<int>(before) + 1 + e.index;
      QAccessibleInterface* item = editMenu->child(index);
      EXPECT_EQ(item->role(), e.role);
      EXPECT_EQ(item->text(QAccessible::Name), test::qs(e.name));
      EXPECT_EQ(item->parent(), editMenu);
      EXPECT_EQ(editMenu->indexOfChild(item), index);
      auto* action = qobject_cast<QAction*>(item->object());
      // An item the window's own menu shares keeps its place there too.
      if (menu.menu()->actions().contains(action)) {
        EXPECT_EQ(topMenu()->indexOfChild(item), e.index);
      }
      if (e.role == QAccessible::Separator) continue;
      own->setActiveAction(action);
      EXPECT_TRUE(item->state().focused);
      int focused = 0;
      for (int i = 0; i < editMenu->childCount(); ++i)
        focused += editMenu->child(i)->state().focused;
      EXPECT_EQ(focused, 1);
    }
  };
  QTimer::singleShot(0, own, [&] {
    inspect();
    own->close();
  });
  menu.exec(edit.mapToGlobal(QPoint(5, 5)), own);
  EXPECT_TRUE(inspected);
  delete own;
}

}  // namespace
}  // namespace velkaro
