#pragma once

#include <QApplication>
#include <QModelIndex>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeView;

namespace ov::test {

// Helpers for driving whole windows the way a person does: widgets are
// found by object name among those shown, text is typed key by key, buttons
// and rows are clicked through their windows, and every wait runs the event
// loop until a condition holds, failing with the name of what never came.

// Runs the event loop until done() holds; when the limit passes first, a
// failure that says what was awaited.
::testing::AssertionResult eventually(const std::string& what, const std::function<bool()>& done,
                                      std::chrono::milliseconds limit = std::chrono::seconds(30));

// The first widget of that object name and type inside top that is shown.
template <class T = QWidget>
T* shown(const QWidget* top, const QString& name) {
  if (!top) return nullptr;
  for (T* widget : top->findChildren<T*>(name)) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

// The modal dialog in front; none when no modal window is open.
QWidget* modal_dialog();

// A label's text as a person reads it: without the invisible break chances
// that let a long run of it wrap.
QString read_text(const QLabel& label);

// Whether the label lies whole inside the window, as tall as its lines
// need, so that none of its text is cut off.
::testing::AssertionResult fits_in(const QWidget& window, const QLabel* label);

// Whether a label with exactly this text is shown inside top.
bool shows_label(const QWidget* top, const QString& text);

// Lets what is posted run, empties the input, then types the text one key
// after the other.
void type_into(QLineEdit* input, const QString& text);

// A left click in the middle of the widget, delivered to its window once
// what is posted has run.
void click_widget(QWidget* widget);

// A left click on the box and text of a check box, where a person clicks
// (a wide check box does not answer in the empty space beside its text).
void click_check_box(QCheckBox* box);

// Clicks the button that a tool bar shows for the action.
void click_tool_button(QAction* action);

// Opens a menu of the window's menu bar by clicking its title, then clicks
// the entry; false when either is not shown.
bool choose_from_menu_bar(QWidget* window, QMenu* menu, QAction* entry);

// Clicks an entry of a menu that is open.
void click_menu_entry(QMenu* menu, QAction* entry);

// Clicks a row of a tree, with keyboard modifiers for extending the
// selection; the row is scrolled into sight first.
void click_row(QTreeView* tree, const QModelIndex& index, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void double_click_row(QTreeView* tree, const QModelIndex& index);
// The row at a path of names below the tree's first top row
// ("Photos/panorama.png" below "root"), that row itself for an empty path;
// invalid when a name on the way is not shown, or there is no tree.
QModelIndex row_at_path(const QTreeView* tree, const QString& path);
// The names of the rows right under a row, in the tree's order.
QStringList names_under(const QTreeView* tree, const QModelIndex& row);
// Waits until the rows right under the one at the path bear these names, in
// any order (new ones come first until their folder is listed again); the
// failure names what the tree shows instead.
::testing::AssertionResult shows_rows(const QTreeView* tree, const QString& path, QStringList expected);
// Asks for the tree's context menu at the row, as a right click does.
void request_context_menu(QTreeView* tree, const QModelIndex& index);
// Drags local files and folders from outside the program and drops them
// onto the row; false when the tree refused them.
bool drop_urls(QTreeView* tree, const QModelIndex& index, const QList<QUrl>& urls);

// Counts the times a widget is disabled while it lives: a screen that
// disables its buttons for a while is seen to have done so, however short.
class disabling_count final : public QObject {
 public:
  explicit disabling_count(QWidget* widget);
  bool eventFilter(QObject* watched, QEvent* event) override;

  int times = 0;
};

// Counts the times a widget is painted; none is watched when it is null.
class paint_count final : public QObject {
 public:
  explicit paint_count(QWidget* widget);
  bool eventFilter(QObject* watched, QEvent* event) override;

  int paints = 0;
};

// A window as it is drawn once what is posted to it has run.
QPixmap window_picture(QWidget* window);
// What the screen shows in the rectangle (global coordinates), popup menus
// included, once what is posted has run.
QPixmap screen_picture(const QRect& area);
// Writes the picture as dir/name.png.
::testing::AssertionResult save_picture(const QPixmap& picture, const QString& dir, const QString& name);

}  // namespace ov::test
