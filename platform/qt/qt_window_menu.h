#pragma once

#include <QObject>
#include <QPoint>
#include <functional>
#include <map>
#include <span>

#include "platform/ports/menu.h"

class QAction;
class QMenu;
class QWidget;

namespace velkaro {

// The window's menu, built from its rows: options are check items, choices radio items (one group
// of a submenu being exclusive), and an action a plain item. One set of items serves every place
// the menu opens, so they show the same state wherever they are seen. Choosing an item only reports
// it; the check marks are the program's to set.
class QtWindowMenu : public QObject, public Menu {
  Q_OBJECT

 public:
  QtWindowMenu(std::span<const MenuRow> rows, const std::function<void(MenuItem)>& chosen,
               QObject* parent = nullptr);
  ~QtWindowMenu() override;

  void setChecked(MenuItem item, bool checked) override;
  void setEnabled(MenuItem item, bool enabled) override;

  // Opens the menu at a point of the screen and returns once it is closed; an edit box's own
  // menu, where given, comes first and the items follow below a separator.
  void exec(QPoint globalPos, QMenu* editMenu = nullptr);

  bool empty() const { return m_actions.empty(); }
  QMenu* menu() const { return m_menu; }

 private:
  // Adds the items, submenus included, to `menu`.
  void fill(QMenu& menu);

  QMenu* m_menu;
  std::map<MenuItem, QAction*> m_actions;
  std::span<const MenuRow> m_rows;
};

}  // namespace velkaro
