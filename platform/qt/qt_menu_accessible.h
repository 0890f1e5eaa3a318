#pragma once

class QAction;

namespace velkaro {

// What a screen reader hears of a menu item given here. Qt reads every item of a menu as a plain
// "menu item", so that an option and whether it is on go unheard; this item reads as what it is:
// a checkable item as a check box, one of an exclusive group as a radio button, checked while it
// is on. Any other item reads as Qt reads it. Choosing the item through the screen reader closes
// the open menus and then triggers it, as a click on it does. The menus that hold such an item
// give each of their items its place among them, whatever the item reads as.
void makeMenuItemAccessible(QAction& action);

}  // namespace velkaro
