/*
 * Drives real widgets through Qt's own event delivery and reads back what they show. Clicks are
 * worked out in a widget's coordinates, mapped to its top window where needed and sent to that
 * window's handle, so Qt picks the receiver and the window must already be shown. Context menus
 * and drops go as events straight to a tree's viewport instead. Waits run the event loop against a
 * condition, and row clicks, menus and drops share one helper that scrolls before it measures.
 */
#include "desktop/support/window_driver.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include "desktop/support/run_events.h"

namespace ov::test {

::testing::AssertionResult eventually(const std::string& what, const std::function<bool()>& done,
                                      std::chrono::milliseconds limit) {
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // limit of zero.
  if (run_events_until(done, limit)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "waited " << limit.count() << " ms for " << what << ", in vain";
}

QWidget* modal_dialog() { return QApplication::activeModalWidget(); }

// U+200B is the zero-width space; with it removed, callers can compare against the plain text.
QString read_text(const QLabel& label) { return QString(label.text()).remove(QChar(0x200B)); }

::testing::AssertionResult fits_in(const QWidget& window, const QLabel* label) {
  if (!label) return ::testing::AssertionFailure() << "no such label shown";
  const QRect where(label->mapTo(&window, QPoint(0, 0)), label->size());
  if (!window.rect().contains(where)) return ::testing::AssertionFailure() << "the label reaches out of the window";
  // The label can lie inside the window and still be cut: at 20 pixels tall, with text that wraps
  // to 34 at its present width, it fails here.
  if (label->height() < label->heightForWidth(label->width())) {
    return ::testing::AssertionFailure() << "the label is " << label->height() << " pixels tall, its text needs "
                                         << label->heightForWidth(label->width());
  }
  return ::testing::AssertionSuccess();
}

bool shows_label(const QWidget* top, const QString& text) {
  if (!top) return false;
  for (const QLabel* label : top->findChildren<QLabel*>()) {
    if (label->isVisible() && read_text(*label) == text) return true;
  }
  return false;
}

void type_into(QLineEdit* input, const QString& text) {
  // What the screen does once it is shown (filling in its inputs, from the
  // event loop) comes before anyone can type.
  settle_events();
  input->setFocus();
  input->selectAll();
  // Deleting the selection by key makes the input report an edit, as typing does, which setting
  // its text from code would not. With an empty text this leaves the input empty.
  QTest::keyClick(input, Qt::Key_Backspace);
  QTest::keyClicks(input, text);
}

void click_widget(QWidget* widget) {
  // A window laid out anew after a change is clicked where it now shows
  // the widget.
  settle_events();
  QWidget* top = widget->window();
  // The point is in window coordinates: a 100 by 30 button at (20, 40) has its centre at (49, 14)
  // and is clicked at (69, 54). Whatever lies on top at that point gets the click.
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, widget->rect().center()));
}

void click_check_box(QCheckBox* box) {
  // The style works out the clickable part from this option, so it needs the box's state, text and
  // icon; without them the rectangle would not match what is drawn.
  QStyleOptionButton option;
  option.initFrom(box);
  option.text = box->text();
  option.icon = box->icon();
  option.iconSize = box->iconSize();
  const QRect target = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
  QWidget* top = box->window();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, box->mapTo(top, target.center()));
}

void click_tool_button(QAction* action) {
  for (QWidget* holder : action->associatedWidgets()) {
    if (auto* bar = qobject_cast<QToolBar*>(holder)) {
      if (QWidget* button = bar->widgetForAction(action)) click_widget(button);
      return;
    }
  }
  ADD_FAILURE() << "no tool bar shows " << action->text().toStdString();
}

void click_menu_entry(QMenu* menu, QAction* entry) {
  // An open menu is a window of its own, so the entry's rectangle needs no mapping.
  QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(entry).center());
}

bool choose_from_menu_bar(QWidget* window, QMenu* menu, QAction* entry) {
  auto* bar = window->findChild<QMenuBar*>();
  if (!bar || !menu) return false;
  const QRect title = bar->actionGeometry(menu->menuAction());
  if (!title.isValid()) return false;
  // A click on a window makes it the active one, as the window manager
  // does; the test's display has none, and after a popup has closed no
  // window is active, so that the menu would open and close at once.
  window->activateWindow();
  // The result is not checked: after five seconds without activation the click is tried anyway,
  // and the wait for the menu decides.
  run_events_until([window] { return window->isActiveWindow(); }, std::chrono::seconds(5));
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, bar->mapTo(window, title.center()));
  // The entry can be clicked only once the menu is visible, since its window handle and layout are
  // needed for that.
  if (!run_events_until([menu] { return menu->isVisible(); }, std::chrono::seconds(30))) return false;
  click_menu_entry(menu, entry);
  return true;
}

namespace {

QPoint row_centre(QTreeView* tree, const QModelIndex& index) {
  // Scrolling comes first because visualRect() is relative to the viewport's present position; a
  // row out of sight would give a point outside it.
  tree->scrollTo(index);
  return tree->visualRect(index).center();
}

QPoint in_window(QWidget* widget, const QPoint& at) { return widget->mapTo(widget->window(), at); }

}  // namespace

void click_row(QTreeView* tree, const QModelIndex& index, Qt::KeyboardModifiers modifiers) {
  QWidget* viewport = tree->viewport();
  QTest::mouseClick(viewport->window()->windowHandle(), Qt::LeftButton, modifiers,
                    in_window(viewport, row_centre(tree, index)));
}

void double_click_row(QTreeView* tree, const QModelIndex& index) {
  QWidget* viewport = tree->viewport();
  QTest::mouseDClick(viewport->window()->windowHandle(), Qt::LeftButton, {},
                     in_window(viewport, row_centre(tree, index)));
}

QModelIndex row_at_path(const QTreeView* tree, const QString& path) {
  const QAbstractItemModel* rows = tree ? tree->model() : nullptr;
  if (!rows) return {};
  // The walk starts at the first top row, which the path does not name. For "Photos/panorama.png"
  // the first pass looks for "Photos" among that row's children, the second for "panorama.png"
  // among those of "Photos".
  QModelIndex at = rows->index(0, 0);
  if (path.isEmpty()) return at;
  for (const QString& name : path.split('/')) {
    QModelIndex next;
    for (int r = 0; r < rows->rowCount(at); ++r) {
      // The loop runs on after a match, so among siblings of the same name the last one is taken.
      if (rows->index(r, 0, at).data().toString() == name) next = rows->index(r, 0, at);
    }
    if (!next.isValid()) return {};
    at = next;
  }
  return at;
}

QStringList names_under(const QTreeView* tree, const QModelIndex& row) {
  QStringList names;
  const QAbstractItemModel* rows = tree ? tree->model() : nullptr;
  // An invalid index stands for the model's top level, so without the isValid() test a row that
  // was not found would list the top rows.
  for (int r = 0; rows && row.isValid() && r < rows->rowCount(row); ++r) {
    names << rows->index(r, 0, row).data().toString();
  }
  return names;
}

::testing::AssertionResult shows_rows(const QTreeView* tree, const QString& path, QStringList expected) {
  expected.sort();
  // The path is looked up afresh at each poll, because the model may change while events run and
  // an index kept from before could be stale.
  const auto under = [tree, &path] { return names_under(tree, row_at_path(tree, path)); };
  const auto result =
      eventually("the rows " + expected.join(", ").toStdString() + " under \"root/" + path.toStdString() + "\"", [&] {
        QStringList names = under();
        // Both lists are sorted, so order does not matter but repeated names still count.
        names.sort();
        return names == expected;
      });
  if (result) return result;
  return ::testing::AssertionFailure() << result.message() << "; the tree shows " << under().join(", ").toStdString();
}

void request_context_menu(QTreeView* tree, const QModelIndex& index) {
  const QPoint at = row_centre(tree, index);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
  // sendEvent() delivers at once, so a handler that opens its menu with exec() keeps this call
  // from returning until the menu closes.
  QApplication::sendEvent(tree->viewport(), &event);
}

bool drop_urls(QTreeView* tree, const QModelIndex& index, const QList<QUrl>& urls) {
  const QPoint at = row_centre(tree, index);
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &move);
  // The answer to the move decides, as in a real drag: a refused row never gets the drop. The mime
  // data stays owned here and outlives the three events, which are delivered synchronously.
  if (!move.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &drop);
  return drop.isAccepted();
}

disabling_count::disabling_count(QWidget* widget) { widget->installEventFilter(this); }

bool disabling_count::eventFilter(QObject* watched, QEvent* event) {
  // The event arrives after the state has changed, so isEnabled() tells the new state: disabling
  // and enabling again sends two events and counts once.
  if (event->type() == QEvent::EnabledChange && !static_cast<QWidget*>(watched)->isEnabled()) ++times;
  return false;
}

paint_count::paint_count(QWidget* widget) {
  if (widget) widget->installEventFilter(this);
}

bool paint_count::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Paint) ++paints;
  // Returning false lets the event go on to the widget, which still paints itself.
  return false;
}

QPixmap window_picture(QWidget* window) {
  settle_events();
  // grab() renders this widget and its children, so popups, being windows of their own, are not in
  // the picture.
  return window->grab();
}

QPixmap screen_picture(const QRect& area) {
  settle_events();
  QScreen* screen = QGuiApplication::primaryScreen();
  // Window 0 means the whole screen. Without a screen the picture is null, which save_picture()
  // reports as a failure.
  return screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()) : QPixmap();
}

::testing::AssertionResult save_picture(const QPixmap& picture, const QString& dir, const QString& name) {
  if (picture.isNull()) return ::testing::AssertionFailure() << "no picture of " << name.toStdString();
  // A folder that cannot be made shows up as a failed save below.
  QDir().mkpath(dir);
  const QString path = dir + "/" + name + ".png";
  if (!picture.save(path, "PNG")) return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
  return ::testing::AssertionSuccess();
}

}  // namespace ov::test
