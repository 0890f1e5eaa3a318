/*
 * Builds one QAction per menu row, each a child of this object, and lays them into menus with
 * fill. The constructor fills the private m_menu. exec shows that menu, or adds the same actions
 * below a separator to an edit box's menu, so setChecked and setEnabled show wherever an action
 * appears. Triggering an action passes the row's id to the callback.
 */
#include "platform/qt/qt_window_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/qt/qt_menu_accessible.h"
#include "platform/qt/qt_text.h"

namespace velkaro {

namespace {

// Menus read "&" as a mnemonic marker; the item texts are shown as they are.
QString plainText(std::string_view text) {
  return toQString(text).replace(u'&', QStringLiteral("&&"));
}

}  // namespace

QtWindowMenu::QtWindowMenu(std::span<const MenuRow> rows,
                           const std::function<void(MenuItem)>& chosen, QObject* parent)
    : QObject(parent), m_menu(new QMenu), m_rows(rows) {
  m_menu->setObjectName(QStringLiteral("菜单"));
  // The exclusive groups, by submenu and group.
  std::map<std::pair<std::string_view, std::string_view>, QActionGroup*> groups;
  for (const MenuRow& row : rows) {
    auto* action = new QAction(plainText(row.text), this);
    action->setCheckable(row.kind != MenuItemKind::Action);
    if (row.kind == MenuItemKind::Choice) {
      // Choice rows that share both submenu and group name join one exclusive group; the same
      // group name under another submenu makes a separate group.
      QActionGroup*& group = groups[{row.submenu, row.group}];
      if (!group) {
        group = new QActionGroup(this);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
      }
      group->addAction(action);
    }
    const MenuItem id = row.id;
    connect(action, &QAction::triggered, this, [chosen, id] { chosen(id); });
    // Screen readers hear options and choices as such, and whether they are on.
    makeMenuItemAccessible(*action);
    m_actions.emplace(row.id, action);
  }
  fill(*m_menu);
}

// m_menu is created without a parent, so it is freed here; the actions and groups go with this
// object.
QtWindowMenu::~QtWindowMenu() { delete m_menu; }

// Reads m_rows, a span, so the rows given to the constructor must outlive this object.
void QtWindowMenu::fill(QMenu& menu) {
  std::map<std::string_view, QMenu*> submenus;
  for (const MenuRow& row : m_rows) {
    QMenu* into = &menu;
    if (!row.submenu.empty()) {
      QMenu*& submenu = submenus[row.submenu];
      if (!submenu) {
        // For a submenu's first row, the separator goes before the submenu's entry in the parent
        // menu.
        if (row.separatorBefore) menu.addSeparator();
        submenu = menu.addMenu(plainText(row.submenu));
      } else if (row.separatorBefore) {
        submenu->addSeparator();
      }
      into = submenu;
    } else if (row.separatorBefore) {
      menu.addSeparator();
    }
    into->addAction(m_actions.at(row.id));
  }
}

void QtWindowMenu::setChecked(MenuItem item, bool checked) {
  const auto found = m_actions.find(item);
  if (found != m_actions.end()) found->second->setChecked(checked);
}

void QtWindowMenu::setEnabled(MenuItem item, bool enabled) {
  const auto found = m_actions.find(item);
  if (found != m_actions.end()) found->second->setEnabled(enabled);
}

void QtWindowMenu::exec(QPoint globalPos, QMenu* editMenu) {
  if (!editMenu) {
    m_menu->exec(globalPos);
    return;
  }
  editMenu->addSeparator();
  fill(*editMenu);
  editMenu->exec(globalPos);
}

}  // namespace velkaro
