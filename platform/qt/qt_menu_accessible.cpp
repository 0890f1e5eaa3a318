#include "platform/qt/qt_menu_accessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMetaObject>
#include <QStyle>
#include <algorithm>

namespace velkaro {

namespace {

// The dynamic property that marks the actions given to makeMenuItemAccessible.
constexpr char kMarked[] = "velkaroAccessibleMenuItem";

bool isMarked(const QAction* action) { return action && action->property(kMarked).toBool(); }

// The menu an item is heard in: the open menu that holds it (one set of items serves every menu
// that opens), else the first menu it was put in.
QMenu* menuOf(const QAction& action) {
  QMenu* first = nullptr;
  for (QObject* object : action.associatedObjects()) {
    auto* menu = qobject_cast<QMenu*>(object);
    if (!menu) continue;
    if (menu->isVisible()) return menu;
    if (!first) first = menu;
  }
  return first;
}

// Where the "&" that marks an item's mnemonic stands in its text, or -1; "&&" shows one "&".
qsizetype mnemonicIndex(const QString& text) {
  for (qsizetype at = text.indexOf(u'&'); at != -1 && at + 1 < text.size();
       at = text.indexOf(u'&', at + 2)) {
    if (text.at(at + 1) != u'&') return at;
  }
  return -1;
}

// The text as the menu shows it: without the mnemonic's "&", with "&&" as "&".
QString shownText(const QString& text) {
  QString shown = text;
  const qsizetype mnemonic = mnemonicIndex(shown);
  if (mnemonic != -1) shown.remove(mnemonic, 1);
  return shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// Closes the open menus, a submenu before the menu it opened from, as a click on an item does.
void closeOpenMenus() {
  while (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
    menu->hide();
    if (QApplication::activePopupWidget() == menu) break;
  }
}

// An item of a menu: an option, a choice, an action, a submenu or a separator.
class MenuItemAccessible : public QAccessibleObject, public QAccessibleActionInterface {
 public:
  explicit MenuItemAccessible(QAction* action) : QAccessibleObject(action) {}

  bool isValid() const override { return QAccessibleObject::isValid() && menuOf(*action()); }

  QWindow* window() const override {
    QMenu* menu = menuOf(*action());
    return menu ? menu->windowHandle() : nullptr;
  }

  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(menuOf(*action()));
  }

  int childCount() const override { return action()->menu() ? 1 : 0; }

  QAccessibleInterface* child(int index) const override {
    QMenu* submenu = action()->menu();
    return index == 0 && submenu ? QAccessible::queryAccessibleInterface(submenu) : nullptr;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() && child->object() == action()->menu() ? 0 : -1;
  }

  QRect rect() const override {
    QMenu* menu = menuOf(*action());
    if (!menu) return {};
    return menu->actionGeometry(action()).translated(menu->mapToGlobal(QPoint(0, 0)));
  }

  QAccessible::Role role() const override {
    const QAction* item = action();
    if (item->isSeparator()) return QAccessible::Separator;
    if (item->isCheckable() && !item->menu()) {
      const QActionGroup* group = item->actionGroup();
      const bool exclusive =
          group && group->exclusionPolicy() != QActionGroup::ExclusionPolicy::None;
      return exclusive ? QAccessible::RadioButton : QAccessible::CheckBox;
    }
    return QAccessible::MenuItem;
  }

  QAccessible::State state() const override {
    const QAction* item = action();
    QMenu* menu = menuOf(*item);
    QAccessible::State state;
    state.invisible = !item->isVisible() || (menu && !menu->testAttribute(Qt::WA_WState_Visible));
    state.focused = menu && menu->activeAction() == item;
    state.hotTracked =
        menu && menu->style()->styleHint(QStyle::SH_Menu_MouseTracking, nullptr, menu) != 0;
    state.disabled = item->isSeparator() || !item->isEnabled();
    state.checkable = item->isCheckable() && !item->isSeparator();
    state.checked = item->isChecked();
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    const QString& itemText = action()->text();
    if (kind == QAccessible::Name) return shownText(itemText);
    if (kind != QAccessible::Accelerator) return {};
    const QKeySequence shortcut = action()->shortcut();
    if (!shortcut.isEmpty()) return shortcut.toString(QKeySequence::NativeText);
    const qsizetype mnemonic = mnemonicIndex(itemText);
    if (mnemonic == -1) return {};
    return QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + itemText.at(mnemonic + 1);
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override {
    const QAction* item = action();
    if (item->isSeparator()) return {};
    if (item->menu()) return {showMenuAction()};
    if (role() != QAccessible::MenuItem) return {toggleAction()};
    return {pressAction()};
  }

  void doAction(const QString& name) override {
    QAction* item = action();
    if (!item->isEnabled() || item->isSeparator()) return;
    if (item->menu()) {
      if (name == showMenuAction()) showSubmenu(*item);
      return;
    }
    if (name != pressAction() && name != toggleAction()) return;
    if (!isMarked(item)) {
      item->trigger();
      return;
    }
    // What choosing the item does may open a modal box; the screen reader's call returns first,
    // and the open menus are closed before, as a click on the item closes them.
    closeOpenMenus();
    QMetaObject::invokeMethod(item, &QAction::trigger, Qt::QueuedConnection);
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QAction* action() const { return static_cast<QAction*>(object()); }

  // Opens the submenu of `item` from its menu, or closes it where it is open.
  static void showSubmenu(QAction& item) {
    if (item.menu()->isVisible()) {
      item.menu()->hide();
    } else if (QMenu* menu = menuOf(item)) {
      menu->setActiveAction(&item);
    }
  }
};

// The interface that reads `action`: the one it has, else a menu item's.
QAccessibleInterface* itemInterface(QAction* action) {
  if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(action)) return found;
  auto* item = new MenuItemAccessible(action);
  QAccessible::registerAccessibleInterface(item);
  return item;
}

// A popup menu that holds a marked item. Qt's own reading of a menu gives a place among the
// menu's items only to those read as a menu item or a separator; this one gives it to every item.
class MenuAccessible : public QAccessibleWidget {
 public:
  explicit MenuAccessible(QMenu* menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

  int childCount() const override { return static_cast<int>(menu()->actions().size()); }

  QAccessibleInterface* child(int index) const override {
    const QList<QAction*> actions = menu()->actions();
    return index >= 0 && index < actions.size() ? itemInterface(actions.at(index)) : nullptr;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    const auto* action = qobject_cast<const QAction*>(child->object());
    return action ? static_cast<int>(menu()->actions().indexOf(action)) : -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    QAction* action = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
    return action && !action->isSeparator() ? itemInterface(action) : nullptr;
  }

  QString text(QAccessible::Text kind) const override {
    QString text = QAccessibleWidget::text(kind);
    if (text.isEmpty() && kind == QAccessible::Name) text = menu()->windowTitle();
    return text;
  }

  // A submenu belongs to the item that opens it.
  QAccessibleInterface* parent() const override {
    QAction* opener = menu()->menuAction();
    QList<QObject*> holders{menu()->parentWidget()};
    holders += opener->associatedObjects();
    for (QObject* holder : holders) {
      auto* from = qobject_cast<QMenu*>(holder);
      if (from && from->actions().contains(opener)) return itemInterface(opener);
    }
    return QAccessibleWidget::parent();
  }

 private:
  QMenu* menu() const { return static_cast<QMenu*>(object()); }
};

QAccessibleInterface* menuAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("QAction")) {
    auto* action = qobject_cast<QAction*>(object);
    if (isMarked(action)) return new MenuItemAccessible(action);
  } else if (className == QLatin1String("QMenu")) {
    auto* menu = qobject_cast<QMenu*>(object);
    if (menu && std::ranges::any_of(menu->actions(), isMarked)) return new MenuAccessible(menu);
  }
  return nullptr;
}

}  // namespace

void makeMenuItemAccessible(QAction& action) {
  // Factories installed later are asked first, so this one answers before Qt's own for menus.
  static const bool installed = [] {
    QAccessible::installFactory(menuAccessibleFactory);
    return true;
  }();
  (void)installed;
  action.setProperty(kMarked, true);
  // A screen reader that keeps the item's states learns of each change of its check mark.
  QObject::connect(&action, &QAction::toggled, &action, [&action] {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(&action, changed);
    QAccessible::updateAccessibility(&event);
  });
}

}  // namespace velkaro
