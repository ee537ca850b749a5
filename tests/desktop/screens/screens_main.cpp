// Takes a picture of every screen of the application, driving the real
// program the way a person does: the window of the shared start-up objects,
// on a real display, against the service its settings name, with the demo
// account of scripts/run. scripts/screens starts it.
//
//   kelvo_screens DIR      (KELVO_DEMO_EMAIL, KELVO_DEMO_PASSWORD)
//
// Writes DIR/<screen>.png; exits 1 with the step that did not come.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QStandardItemModel>
#include <QTest>
#include <QTextDocument>
#include <QTreeView>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "desktop/app/app_setup.h"
#include "desktop/app/application.h"
#include "desktop/support/explorer_test_support.h"
#include "desktop/support/run_events.h"
#include "desktop/support/window_driver.h"

namespace {

using std::chrono::seconds;

// Ends the run: the helpers throw it with the step that failed, and main() prints it and exits
// with 1.
struct step_failed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Keeps the event loop running while it waits, so the program under way can go on working. It
// returns only once done() holds; a caller need not check again.
void await(const std::string& what, const std::function<bool()>& done, seconds limit = seconds(60)) {
  if (!ov::test::run_events_until(done, limit)) throw step_failed("waited in vain for " + what);
}

using ov::test::shown;

// Never returns null, since await() throws when the time is up. The pointer is the one found by
// the last poll, so a widget that was replaced meanwhile is not handed out.
template <class T = QWidget>
T* await_shown(const QWidget* top, const QString& name) {
  T* found = nullptr;
  await(name.toStdString() + " on the screen", [&] { return (found = shown<T>(top, name)) != nullptr; });
  return found;
}

// Matches part of a label's text, case included. Hidden labels are passed over, because a screen
// may keep a message in its layout before showing it.
bool shows_text(const QWidget* top, const QString& part) {
  for (const QLabel* label : top->findChildren<QLabel*>()) {
    if (label->isVisible() && label->text().contains(part)) return true;
  }
  return false;
}

// The click goes to the top-level window at the widget's centre, not straight to the widget, so Qt
// finds the target as it does for a real mouse. The window must already have its native handle.
void click(QWidget* widget) {
  ov::test::settle_events();
  QWidget* top = widget->window();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, widget->rect().center()));
}

// Once the screen has filled in its fields, as a person finds it.
void check(QCheckBox* box) {
  ov::test::settle_events();
  if (!box->isChecked()) box->click();
}

// Events are settled first so that a value the screen fills in late does not overwrite the typed
// one. The Backspace empties the field even when text is empty.
void type_into(QLineEdit* input, const QString& text) {
  ov::test::settle_events();
  input->setFocus();
  input->selectAll();
  QTest::keyClick(input, Qt::Key_Backspace);
  QTest::keyClicks(input, text);
}

// The modal dialog in front other than the one it was opened from.
QPointer<QWidget> await_dialog(const std::string& what, const QWidget* opener = nullptr) {
  // A QPointer turns null when the dialog is deleted, which is why callers accept either a null
  // pointer or a hidden dialog as closed.
  QPointer<QWidget> found;
  await(what, [&] {
    found = QApplication::activeModalWidget();
    // A dialog opened from the settings has a modal opener that stays visible. Without the
    // comparison, the settings themselves would be returned before the new dialog came up.
    return found && found != opener && found->isVisible();
  });
  return found;
}

class photographer {
 public:
  explicit photographer(QString dir) : dir_(std::move(dir)) { QDir().mkpath(dir_); }

  // Both other ways of taking a picture end here, so a failed grab, which gives a null pixmap, and
  // a failed write stop the run alike.
  void take(const QPixmap& picture, const QString& name) {
    const QString path = dir_ + "/" + name + ".png";
    if (picture.isNull() || !picture.save(path, "PNG")) throw step_failed("cannot write " + path.toStdString());
    std::printf("screens: %s\n", qPrintable(path));
  }
  void take(QWidget* window, const QString& name) {
    rest_mouse(window);
    take(window->grab(), name);
  }
  // What the display shows there, menus that pop up over the window included.
  void take_area(const QRect& area, const QString& name) {
    // With no window given, this only settles events and leaves the pointer where it is.
    rest_mouse(nullptr);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) throw step_failed("no screen to grab");
    take(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()), name);
  }

 private:
  // The pointer goes to a blank corner, so that no button shows its hover
  // colour from the last click; a menu that is open keeps it.
  static void rest_mouse(QWidget* window) {
    ov::test::settle_events();
    if (window && window->windowHandle()) {
      QTest::mouseMove(window->windowHandle(), QPoint(window->width() - 2, window->height() - 2));
    }
    // The second round lets the widgets handle the pointer's move and repaint before the picture
    // is taken.
    ov::test::settle_events();
  }

  QString dir_;
};

// The explorer's tree and the rows in it, found by their names.
class explorer_tree {
 public:
  // Waits for the tree to be on the screen, so making an explorer_tree after a sign-in also waits
  // for that sign-in to finish.
  explicit explorer_tree(QWidget* window) : window_(window) {
    tree_ = await_shown<QTreeView>(window, QStringLiteral("view"));
  }

  QTreeView* view() const { return tree_; }

  // "root/Photos/sunrise.png": the row's first cell, or an invalid index.
  QModelIndex find(const QString& path) const {
    // An invalid index stands for the top of the model. For "root/Photos" the first round looks
    // for root among the top rows, the second for Photos below it. Of rows with the same name the
    // last one wins.
    QModelIndex at;
    for (const QString& name : path.split('/')) {
      QModelIndex next;
      for (int row = 0, rows = tree_->model()->rowCount(at); row < rows; ++row) {
        const QModelIndex child = tree_->model()->index(row, 0, at);
        if (child.data().toString() == name) next = child;
      }
      if (!next.isValid()) return {};
      at = next;
    }
    return at;
  }

  // Waits because rows can appear after their folder was listed. The index is an ordinary one, not
  // persistent, so use it before the model changes.
  QModelIndex await_row(const QString& path) {
    QModelIndex found;
    await("the row " + path.toStdString(), [&] { return (found = find(path)).isValid(); });
    return found;
  }

  // A row that is not there gives an empty string, because an invalid index has no sibling and no
  // data; polling callers need no check of their own.
  QString detail(const QString& path) const { return find(path).siblingAtColumn(1).data().toString(); }

  void open(const QString& path) { tree_->expand(await_row(path)); }

  // Rows are added to the selection one by one, then the first path becomes the current row;
  // NoUpdate keeps that last step from altering the selection. paths must not be empty.
  void select(const QStringList& paths) {
    tree_->clearSelection();
    for (const QString& path : paths) {
      tree_->selectionModel()->select(await_row(path), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    tree_->selectionModel()->setCurrentIndex(await_row(paths.front()), QItemSelectionModel::NoUpdate);
  }

  void trigger(const char* action_name) {
    ov::test::settle_events();
    QAction* found = nullptr;
    for (QAction* action : window_->findChildren<QAction*>(QLatin1String(action_name))) found = action;
    if (!found) throw step_failed(std::string("no action ") + action_name);
    // Triggering a disabled action does nothing, so without this wait a step taken too soon after
    // a selection would be lost without a word.
    await(std::string(action_name) + " enabled", [&] { return found->isEnabled(); });
    found->trigger();
  }

  // A thumbnail has the colours of the picture; the icons are drawn in one.
  bool has_thumbnail(const QString& path) const {
    const QImage image = find(path)
                             .data(Qt::DecorationRole)
                             .value<QIcon>()
                             .pixmap(24, 24)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    // Only fully opaque pixels count, since the soft edges of an icon blend into many shades. A
    // missing row gives an image without pixels and so counts as no thumbnail.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) == 255) colours.insert(image.pixel(x, y));
      }
    }
    return colours.size() > 4;
  }

 private:
  QWidget* window_;
  QTreeView* tree_;
};

// Visits the sign-up screen first and comes back, so that the fields are filled only once. It
// returns right after the last click; the explorer_tree made next waits for the result.
void sign_in_screens(ov::MainWindow& window, photographer& camera, const QString& email, const QString& password) {
  await_shown<QLineEdit>(&window, QStringLiteral("el_1"));
  click(await_shown(&window, QStringLiteral("el_5")));
  await("the sign-up screen",
        [&] { return shown(&window, QStringLiteral("el_4")) && shown(&window, QStringLiteral("el_8")); });
  camera.take(&window, QStringLiteral("sign-up"));
  click(await_shown(&window, QStringLiteral("back")));

  type_into(await_shown<QLineEdit>(&window, QStringLiteral("el_1")), email);
  type_into(await_shown<QLineEdit>(&window, QStringLiteral("el_2")), password);
  check(await_shown<QCheckBox>(&window, QStringLiteral("el_3")));
  camera.take(&window, QStringLiteral("sign-in"));
  click(await_shown(&window, QStringLiteral("el_4")));
}

// A dialog that refuses what was typed: its message is photographed, then
// the dialog is cancelled.
struct refusal {
  // picture is the file's name and also names the dialog in failures. input, confirm and cancel
  // are object names of widgets, and message is a part of the label text to wait for.
  const char* picture;
  const char* input;
  const char* typed;
  const char* confirm;
  const char* cancel;
  const char* message;
};

// The dialog must already have been triggered. It waits at the end until the dialog is gone, so
// that the next await_dialog() cannot pick up the old one.
void picture_of_refusal(photographer& camera, const refusal& r) {
  const std::string what = std::string("the dialog of ") + r.picture;
  QPointer<QWidget> dialog = await_dialog(what);
  type_into(await_shown<QLineEdit>(dialog, QLatin1String(r.input)), QString::fromUtf8(r.typed));
  click(await_shown(dialog, QLatin1String(r.confirm)));
  await("\"" + std::string(r.message) + "\" in " + what, [&] { return shows_text(dialog, r.message); });
  camera.take(dialog, QLatin1String(r.picture));
  click(await_shown(dialog, QLatin1String(r.cancel)));
  await(what + " closed", [&] { return !dialog || !dialog->isVisible(); });
}

// The order matters: the photos are downloaded before the explorer's picture, logging is switched
// on before the steps that the log should show, and each dialog is closed before the next action.
// A dialog left open would block the window's input.
void explorer_screens(ov::MainWindow& window, photographer& camera) {
  explorer_tree tree(&window);
  for (const char* folder : {"root/Photos", "root/Documents", "root/Archive", "root/Photos/Holidays"}) {
    tree.open(QLatin1String(folder));
  }
  const QStringList photos = {"root/Photos/sunrise.png", "root/Photos/mountains.png", "root/Photos/waves.png"};
  tree.select(photos);
  tree.trigger("action_download_toolbar");
  // Waiting for all three thumbnails in one condition means that the picture below cannot catch
  // only some of them.
  await("thumbnails of the downloaded photos", [&] {
    for (const QString& photo : photos) {
      if (!tree.has_thumbnail(photo)) return false;
    }
    return true;
  });

  // The large file comes down the slow line: its row shows its progress.
  const QString big = QStringLiteral("root/Archive/backup.bin");
  tree.select({big});
  tree.trigger("action_download_toolbar");
  await("a download in progress", [&] {
    const QString detail = tree.detail(big);
    // A detail such as "12 %" passes, while "0 %" does not, so the picture shows a download that
    // has visibly moved.
    return detail.endsWith('%') && !detail.startsWith(QLatin1String("0 "));
  });
  // A text file selected: the thumbnails show their own colours.
  tree.select({QStringLiteral("root/Documents/welcome.txt")});
  camera.take(&window, QStringLiteral("explorer"));

  // Logging on from here, so that the log shows what the screens below do.
  tree.trigger("action_settings");
  QPointer<QWidget> settings = await_dialog("the settings");
  check(await_shown<QCheckBox>(settings, QStringLiteral("el_4")));
  // Ticking the box is what should make this button available; the wait makes sure that the
  // picture shows the dialog after it has reacted.
  await("\"View Log\" enabled", [&] { return await_shown(settings, QStringLiteral("el_5"))->isEnabled(); });
  camera.take(settings, QStringLiteral("settings"));
  settings->close();
  await("the settings closed", [&] { return !settings || !settings->isVisible(); });

  const QModelIndex row = tree.await_row(QStringLiteral("root/Photos/waves.png"));
  tree.select({QStringLiteral("root/Photos/waves.png")});
  const QPoint at = tree.view()->visualRect(row).center();
  // The event needs the point twice: relative to the viewport, which tells the tree which row is
  // meant, and on the screen, where a menu can be placed.
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree.view()->viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree.view()->viewport(), &event);
  QMenu* menu = nullptr;
  await("the context menu", [&] {
    // A popup menu is a top-level window of its own, so it is looked for among those and not below
    // the main window.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == QLatin1String("context_menu") && top->isVisible()) menu = qobject_cast<QMenu*>(top);
    }
    return menu != nullptr;
  });
  // The union of both rectangles keeps the whole menu in the picture even where it sticks out of
  // the window.
  camera.take_area(window.frameGeometry().united(menu->geometry()), QStringLiteral("context-menu"));
  menu->hide();

  // The file chooser of an upload, over the window; photographed and
  // cancelled from the loop that its exec() runs.
  tree.select({QStringLiteral("root/Documents")});
  // Set beforehand so that a chooser that never opens is reported as well; only a finished picture
  // clears it.
  std::string chooser_failure = "the file chooser never came";
  auto answer = ov::test::answer_file_dialog([&](QFileDialog& chooser) {
    // The callback runs inside Qt's event loop, which an exception must not cross. The failure is
    // kept as text and thrown again once trigger() has returned.
    try {
      await("the file chooser's folder", [&] { return chooser.isVisible(); });
      camera.take_area(window.frameGeometry().united(chooser.frameGeometry()), QStringLiteral("upload-files"));
      chooser_failure.clear();
    } catch (const step_failed& failure) {
      chooser_failure = failure.what();
    }
    // Reached after success and failure alike, because the chooser's exec() would otherwise go on
    // and trigger() below would not return.
    chooser.reject();
  });
  tree.trigger("action_upload_files");
  if (!chooser_failure.empty()) throw step_failed(chooser_failure);

  tree.select({QStringLiteral("root/Documents")});
  tree.trigger("action_create_folder");
  // "!!!" has neither a letter nor a digit, which brings up the message containing "alphanumeric";
  // nothing is created in the demo account.
  picture_of_refusal(camera, {"create-folder", "el_1", "!!!", "el_3", "el_2", "alphanumeric"});

  tree.select({QStringLiteral("root/Documents/welcome.txt")});
  tree.trigger("action_rename");
  // The refusal depends on the demo account already holding a shopping-list.txt beside
  // welcome.txt.
  picture_of_refusal(camera, {"rename-file", "el_3", "shopping-list.txt", "el_1", "el_2", "File exists"});

  tree.trigger("action_profile");
  QPointer<QWidget> dialog = await_dialog("the profile");
  await("the profile's registration date", [&] { return shows_text(dialog, "Registered "); });
  camera.take(dialog, QStringLiteral("profile"));
  dialog->close();
  await("the profile closed", [&] { return !dialog || !dialog->isVisible(); });

  tree.trigger("action_settings");
  settings = await_dialog("the settings again");
  click(await_shown(settings, QStringLiteral("el_5")));
  QPointer<QWidget> log = await_dialog("the log", settings);
  // The dialog can be visible before its text has arrived, so an empty document counts as not
  // ready.
  await("the log's lines", [&] {
    auto* lines = shown<QPlainTextEdit>(log, QStringLiteral("el_2"));
    return lines && !lines->document()->isEmpty();
  });
  camera.take(log, QStringLiteral("log"));
  log->close();
  // The settings must be the active modal dialog again before the next click, since a window
  // behind another modal dialog gets no mouse input.
  await("the log closed", [&] { return QApplication::activeModalWidget() == settings; });

  click(await_shown(settings, QStringLiteral("el_1")));
  QPointer<QWidget> about = await_dialog("the about screen", settings);
  camera.take(about, QStringLiteral("about"));
  about->close();
  settings->close();
  ov::test::settle_events();
}

// Runs the program twice in one process: first through all screens, then again for the loading
// screen, which relies on what the first run saved. The inner block destroys the first
// ov::application before the second is made.
int take_pictures(QApplication& app, const QString& dir) {
  const QString email = qEnvironmentVariable("KELVO_DEMO_EMAIL");
  const QString password = qEnvironmentVariable("KELVO_DEMO_PASSWORD");
  if (email.isEmpty() || password.isEmpty()) throw step_failed("KELVO_DEMO_EMAIL and KELVO_DEMO_PASSWORD are unset");
  photographer camera(dir);
  {
    ov::application program(app);
    sign_in_screens(program.window, camera, email, password);
    explorer_screens(program.window, camera);
  }
  ov::test::settle_events();
  // Started again, the remembered account signs in by itself.
  ov::application program(app);
  await("the loading screen", [&] { return shows_text(&program.window, "Logging in"); });
  camera.take(&program.window, QStringLiteral("loading"));
  // The row can only come once the automatic sign-in has led to the explorer, so this also checks
  // that the second start went through, before the program is taken down.
  explorer_tree(&program.window).await_row(QStringLiteral("root/Photos"));
  return 0;
}

}  // namespace

// Exits with 2 for a wrong call and 1 for a step that failed, so that a calling script can tell
// them apart.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvo_screens DIR\n");
    return 2;
  }
  ov::register_resources();
  QApplication app(argc, argv);
  ov::prepare_application(app);
  // app lives outside the try block, so when a step throws, the ov::application inside
  // take_pictures() is destroyed while the QApplication still exists.
  try {
    return take_pictures(app, QString::fromLocal8Bit(argv[1]));
  } catch (const step_failed& failure) {
    std::fprintf(stderr, "screens: %s\n", failure.what());
    return 1;
  }
}
