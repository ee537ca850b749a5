// The whole application in a real window on an X display of its own, made
// by the same start-up object as main and driven as a person would: typing,
// clicking buttons, rows, tool bar buttons and menus, answering file
// dialogs, dropping files from outside. It runs against the local service;
// what the server holds is read through the storage and account APIs.
//
// The client reaches the identity service and the object store through two
// relays of this test's own: the storage relay can slow downloads, so that a
// transfer is seen under way, and the identity relay can hold sign-ins, so
// that the loading screen is seen, and can be stopped, which for this test
// alone is the identity service going away. Other tests sharing the local
// service never notice.
//
// Each screen is also written as a picture into $KELVO_SCREENS_DIR
// (scripts/screens), or into this run's temporary folder.

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/app/app_setup.h"
#include "desktop/app/application.h"
#include "desktop/model/transfer_e2e_support.h"
#include "desktop/os/credential_store.h"
#include "desktop/support/explorer_test_support.h"
#include "desktop/support/form_window.h"
#include "desktop/support/run_events.h"
#include "desktop/support/url_catcher.h"
#include "desktop/support/window_driver.h"
#include "support/http_client.h"
#include "support/local_service.h"
#include "support/rewriting_relay.h"
#include "support/setup_retry.h"
#include "support/throttled_relay.h"

namespace ov {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::http_client;
using test::shown;

// The cast is unchecked, so a QApplication has to exist before the fixture is set up.
QApplication& app() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

QString q(const std::string& text) { return QString::fromStdString(text); }

// A file that cannot be opened reads as empty, so a comparison with expected bytes fails without a
// separate check, as long as those bytes are not empty themselves.
std::string read_all(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// It returns void because ASSERT_TRUE can only leave a void function. The assertion ends this
// function alone, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well. Missing
// parent folders are made first, which lets a table of nested paths be written in any order.
void write_all(const QString& path, const std::string& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// A photograph-sized PNG of red noise: it does not compress, so its
// download takes a while through the slowed relay, and its thumbnail is red.
std::string red_noise_png(int width, int height) {
  // The fixed seed gives the same pixels on every run.
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(21);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const quint32 bits = random.generate();
      // One 32-bit number feeds all three channels. Red is 190 plus 0 to 65, so it stays within
      // 190 to 255; green and blue are 0 to 47. With an average near 222 against 23 the picture
      // passes looks_red easily. Each pixel still carries about 17 random bits, so 640 by 480
      // pixels cannot shrink much below 660 KB.
      image.setPixel(x, y,
                     qRgb(190 + static_cast<int>(bits % 66), static_cast<int>((bits >> 8) % 48),
                          static_cast<int>((bits >> 16) % 48)));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// A picture of one colour shading to another from top to bottom.
std::string shaded_png(QColor top, QColor bottom) {
  QImage image(256, 192, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    // Dividing by the height less one makes t run from exactly 0 in the first row to exactly 1 in
    // the last. For the sunrise, red goes from 250 to 120: row 96 of 192 has t = 96/191, about
    // 0.503, and a red of 184 after the cut to an integer.
    const double t = y / double(image.height() - 1);
    const QRgb colour =
        qRgb(int(top.red() + t * (bottom.red() - top.red())), int(top.green() + t * (bottom.green() - top.green())),
             int(top.blue() + t * (bottom.blue() - top.blue())));
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, colour);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// It is 47 bytes long. The second step expects the explorer to show that plain number as the
// file's size, so a longer text could change how the size is written.
const std::string readme_text = "Files put here for the whole-application test.\n";

// The account's objects before the first sign-in: folders end in "/".
std::vector<std::pair<std::string, std::string>> sample_tree() {
  // 4 MiB of random bytes from a fixed seed: fillRange counts in 32-bit words, so it is given
  // 4194304 / 4 = 1048576 of them. The size matters to the settings step, which needs this
  // download to last long enough to be cancelled.
  std::string backup(4 * 1024 * 1024, '\0');
  QRandomGenerator random(14);
  random.fillRange(reinterpret_cast<quint32*>(backup.data()), backup.size() / sizeof(quint32));
  return {
      {"Photos/", ""},
      {"Photos/sunrise.png", shaded_png(QColor(250, 150, 80), QColor(120, 180, 230))},
      {"Photos/mountains.png", shaded_png(QColor(150, 190, 240), QColor(60, 90, 70))},
      {"Photos/waves.png", shaded_png(QColor(40, 110, 170), QColor(40, 170, 220))},
      {"Photos/Holidays/", ""},
      {"Photos/Holidays/beach.png", shaded_png(QColor(140, 200, 250), QColor(235, 210, 160))},
      {"Documents/", ""},
      {"Documents/welcome.txt", "Welcome to Kelvo.\n"},
      {"Documents/shopping-list.txt", "bread\nmilk\napples\ncoffee\n"},
      {"Documents/Notes/", ""},
      {"Documents/Notes/ideas.txt", "- a picnic on Sunday\n- read the manual\n"},
      {"Archive/", ""},
      {"Archive/backup.bin", backup},
      {"readme.txt", readme_text},
  };
}

// Whether an icon looks red, as the thumbnail of the red picture does and
// none of the program's own icons.
bool looks_red(const QIcon& icon) {
  // The sums run over pixels that are at least half opaque, so a transparent border does not
  // count. Red has to exceed three times the mean of green and blue: for the noise picture about
  // 222 against 3 * 23 = 69 for each pixel. An icon without such pixels leaves both sums at 0 and
  // is not red.
  const QImage image = icon.pixmap(24, 24).toImage();
  long long red = 0, other = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() < 128) continue;
      red += c.red();
      other += (c.green() + c.blue()) / 2;
    }
  }
  return red > 3 * other && red > 0;
}

// A string member of a compact JSON reply; empty when there is none.
std::string json_member(const std::string& body, const std::string& key, std::size_t from = 0) {
  // The marker includes the opening quote of the value, so a member holding an object or a number
  // does not match. In {"token":"abc"} the marker is found at 1, the value starts at 10 and the
  // next quote is at 13, which gives abc. Escapes are not undone, and the value ends at the first
  // quote. With from, a search can begin inside a later part of the reply.
  const std::string marker = "\"" + key + "\":\"";
  const auto at = body.find(marker, from);
  if (at == std::string::npos) return {};
  const auto start = at + marker.size();
  return body.substr(start, body.find('"', start) - start);
}

// The account API's view of the profile, read with a session of the test's own.
std::string profile_on_server(const test::local_service& service, const std::string& email,
                              const std::string& password) {
  const auto signed_in =
      test::setup_send("POST", service.account_api_url() + "/users/tokens", {{"Content-Type", "application/json"}},
                       "{\"email\":" + test::local_service::json_quote(email) +
                           ",\"password\":" + test::local_service::json_quote(password) + "}");
  // The password must be the one valid at the time of the call, so the profile step reads the
  // profile before it changes the password. A failed sign-in comes back as text in brackets
  // instead of a profile; the caller's checks then fail and print it.
  const std::string token = json_member(signed_in.body, "token");
  if (signed_in.status != 200 || token.empty()) return "(no account session: " + signed_in.body + ")";
  return test::setup_send("GET", service.account_api_url() + "/users/profile/" + http_client::encode(email),
                          {{"token", token}})
      .body;
}

// The status of a token request straight to the identity service.
int identity_status(const test::local_service& service, const std::string& email, const std::string& password) {
  // The profile step expects 200 for the new password and 401 for the old one, so a change that
  // left both working would show.
  return service.identity_sign_in(email, password).status;
}

// One long session shared by the steps declared below. They are ordinary methods and not tests,
// because each starts from what the one before left on screen, on the server and on disk: the
// uploads are renamed and deleted two steps later, and the automatic sign-in relies on the
// password remembered at the end of the profile step. Widgets are looked up afresh by object name,
// and results are waited for while events run, since the program works in this same process.
class ApplicationWindow : public ::testing::Test {
 protected:
  // The order matters: paths first, then prepare_application, then the account and its objects,
  // then the relays, and last the settings that send the program through them. The program itself
  // is made later, by start. A fatal failure here keeps the test body from running.
  void SetUp() override {
    home = std::make_unique<QTemporaryDir>(QString::fromLocal8Bit(qgetenv("KELVO_TEST_TMP")) + "/whole-app-XXXXXX");
    ASSERT_TRUE(home->isValid());
    // Nothing of the user's own: the settings store, the data folder and
    // every other per-user location lie in this run's folder.
    qputenv("HOME", (home->path() + "/home").toLocal8Bit());
    // These are set before prepare_application and before any program object exists, so that
    // nothing can look up a per-user folder too early.
    qputenv("XDG_CONFIG_HOME", (home->path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home->path() + "/data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home->path() + "/cache").toLocal8Bit());
    // setPath affects only QSettings objects made after it, so it has to come before the one at
    // the end of this method and before those of the program.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home->path() + "/config");
    prepare_application(app());
    data = home->path() + "/data/orvak/kelvo";
    local = QDir(home->path() + "/local").canonicalPath();
    QDir().mkpath(home->path() + "/local");
    // canonicalPath gives an empty string for a folder that does not exist, so the path is taken
    // once mkpath has made it. It also resolves symbolic links, which gives the file dialogs and
    // the drops one plain form of the path.
    local = QDir(home->path() + "/local").canonicalPath();
    pictures = qEnvironmentVariableIsEmpty("KELVO_SCREENS_DIR") ? home->path() + "/screens"
                                                                : qEnvironmentVariable("KELVO_SCREENS_DIR");

    // A fresh user of the local service with a small tree of folders,
    // pictures, text and one file of a few MiB, put through the storage API.
    user = service.create_user(test::local_service::unique_email(),
                               "Pw-" + std::to_string(QRandomGenerator::global()->generate()), "Demo User");
    // The bytes are kept in a member because the download step compares the opened file with them.
    panorama = red_noise_png(640, 480);
    test::storage_client store(service, user);
    for (const auto& [name, bytes] : sample_tree()) {
      // The name alone decides the content type: "Photos/" is a pseudo-folder, "Photos/waves.png"
      // is image/png and "readme.txt" is application/octet-stream. The test for more than four
      // characters comes first, so that the subtraction in compare cannot wrap around on a short
      // name.
      const bool folder = name.back() == '/';
      const bool picture = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
      store.put(name, bytes, folder ? "application/pseudo-folder" : picture ? "image/png" : "application/octet-stream");
    }
    store.put("Photos/panorama.png", panorama, "image/png");
    // HasFailure sees whatever any call so far has recorded, so one check after the loop is enough
    // to stop a session that would start from an incomplete tree.
    ASSERT_FALSE(HasFailure()) << "the sample tree did not reach the store";

    // The storage relay comes first because the identity relay is given its port.
    storage = std::make_unique<test::throttled_relay>(std::stoi(service.value("KELVO_PROXY_SERVER_PORT")));
    identity =
        std::make_unique<test::rewriting_relay>(std::stoi(service.value("KELVO_IDENTITY_PORT")),
                                                std::stoi(service.value("KELVO_PROXY_SERVER_PORT")), storage->port());
    // Sign-ins go through the identity relay, while the account API is addressed directly; holding
    // or stopping the relay therefore leaves the account API alone. The values are synced before
    // the program is made, since it has to find them at its start.
    QSettings settings;
    settings.setValue("tokens_url", q(identity->through(service.tokens_url())));
    settings.setValue("account_api_url", q(service.account_api_url()));
    settings.sync();
  }

  // The program goes while both relays still exist: they are members and are destroyed only after
  // this. When the last step has already closed the program, the reset does nothing; after a
  // failed step it ends the program that is still running.
  void TearDown() override {
    program.reset();
    test::settle_events();
  }

  // ---- the program ----

  void start() {
    // No program may be left from before: make_unique builds the new object before the pointer
    // lets go of an old one, so two would exist for a moment. close_window clears the pointer for
    // this reason, and the seventh and eighth steps end with it.
    program = std::make_unique<application>(app());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program->window, ov::test::window_exposed_limit_ms))
        << "the main window was never shown";
  }

  // Closes the window as a person does and lets the program end as main does.
  void close_window() {
    // The close is queued because run blocks until the loop ends; the timer fires once the loop is
    // running. After the reset, no widget pointer taken from this program may be used.
    QTimer::singleShot(0, &program->window, [this] { program->window.close(); });
    EXPECT_EQ(program->run(), 0) << "closing the window ends the event loop with 0";
    program.reset();
    test::settle_events();
  }

  // This and the lookups below dereference program, so they are valid only between start and
  // close_window.
  QMainWindow& window() { return program->window; }

  // The result is null when no such widget is shown, which the waits use as "not yet" and some
  // checks as "gone". The names repeat from screen to screen: "el_4" is "Login" on the sign-in
  // screen, the waiting button on the loading screen and "Login Again" after a failure. A name
  // therefore means something only together with the screen that is up. The type may be left out
  // where presence or the enabled state is all that matters.
  template <class T = QWidget>
  T* in_window(const char* name) {
    return shown<T>(&program->window, QLatin1String(name));
  }
  // The search is in whichever modal dialog is in front at the moment of the call. When one dialog
  // opens over another, the same name can suddenly mean a different widget, so steps that stack
  // dialogs first wait for the front one to change and keep a pointer to the one beneath.
  template <class T = QWidget>
  T* in_dialog(const char* name) {
    return shown<T>(test::modal_dialog(), QLatin1String(name));
  }

  // A picture that cannot be saved is recorded as a failure but does not end the step.
  void picture_of(QWidget* widget, const char* name) {
    EXPECT_TRUE(test::save_picture(test::window_picture(widget), pictures, name));
  }

  // ---- the explorer's tree ----

  QTreeView* tree() { return in_window<QTreeView>("view"); }
  // The result is null when the tree is not shown or has another kind of model. It is asked for
  // anew each time, because signing out and in again replaces the explorer.
  QStandardItemModel* rows() { return tree() ? qobject_cast<QStandardItemModel*>(tree()->model()) : nullptr; }

  // Paths are written without the root's own name: "" is the row called "root", and
  // "Photos/waves.png" lies two levels below it. A path with no row gives an invalid index.
  // Indexes are not kept across waits, because rows can be replaced while events run.
  QModelIndex row(const QString& path) { return test::row_at_path(tree(), path); }
  // The second column holds the size, or a percentage during a transfer. A missing row reads "(no
  // row)" so that it can be polled and printed without a check of its own.
  QString description(const QString& path) {
    const QModelIndex title = row(path);
    return title.isValid() ? title.sibling(title.row(), 1).data().toString() : QStringLiteral("(no row)");
  }
  QStringList names_under(const QString& path) { return test::names_under(tree(), row(path)); }
  ::testing::AssertionResult shows_rows(const QString& folder, QStringList expected) {
    return test::shows_rows(tree(), folder, std::move(expected));
  }
  void expand(const QString& path) {
    const QModelIndex at = row(path);
    ASSERT_TRUE(at.isValid()) << "no row " << path.toStdString() << " to expand";
    // Expanding again shows the folder's rows as its view holds them now.
    tree()->collapse(at);
    tree()->expand(at);
  }
  // The lookup does not depend on whether the action is visible or enabled, and gives null when
  // there is none of that name.
  QAction* action(const char* name) { return program->window.findChild<QAction*>(QLatin1String(name)); }

  // ---- the server ----

  std::set<std::string> objects() {
    // Each call asks the store for the full list again, so a poll does not see a stale copy. A set
    // also makes the comparison independent of the order in which the store lists names.
    const auto names = test::store_reader(service, user).names();
    return {names.begin(), names.end()};
  }
  ::testing::AssertionResult server_holds(const std::string& what,
                                          const std::function<bool(const std::set<std::string>&)>& check) {
    // The list from the latest look is kept outside the loop, so that a failure can print what the
    // store held at the end.
    std::set<std::string> last;
    auto poll = [&] {
      last = objects();
      return check(last);
    };
    // Each look is a request to the store: a few a second are enough. The
    // client's request is done within a second or two on a quiet machine;
    // the deadline leaves room for a loaded one.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // The store is asked before the clock is read, so at least one look is made, and a look that
    // succeeds counts even when it comes late.
    while (!poll()) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::string listed;
        for (const auto& name : last) listed += " " + name;
        return ::testing::AssertionFailure() << "the store never came to hold " << what << "; it holds" << listed;
      }
      // The condition is never met, so this spends the full 150 ms running events. A plain sleep
      // would stop the client too, since its window and its transfers' results are handled by this
      // same event loop, and the awaited change might not come.
      test::run_events_until([] { return false; }, 150ms);
    }
    return ::testing::AssertionSuccess();
  }
  static bool has(const std::set<std::string>& names, const std::string& name) { return names.count(name) != 0; }
  // rfind with a start of 0 can match only at the beginning, so this is a "starts with" test:
  // "Trip/" matches "Trip/day1.txt" but not "Photos/Trip/day1.txt". The closing slash matters,
  // because "Trip" alone would also match "Tripod.txt".
  static bool has_prefix(const std::set<std::string>& names, const std::string& prefix) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
  }
  // An error status is returned as text such as "(HTTP 404)", so a comparison with the expected
  // bytes fails and shows the reason.
  std::string object_bytes(const std::string& name) {
    const auto reply = test::store_reader(service, user).get(name);
    return reply.status == 200 ? reply.body : "(HTTP " + std::to_string(reply.status) + ")";
  }

  // ---- steps ----

  void wrong_password();
  void right_password_remembered();
  void uploads();
  void download_and_open_image();
  void create_rename_delete();
  void settings_and_log();
  void profile_password_and_sign_out();
  void automatic_sign_in();
  void identity_service_gone();

  // Signs in on the sign-in screen shown in the window.
  void sign_in_by_hand(const std::string& password, bool remember);
  ::testing::AssertionResult explorer_shown();

  // Members are destroyed in reverse order: the program goes before the relays it talks to, the
  // identity relay before the storage relay whose port it was given, and the temporary folder
  // after all of them.
  test::local_service service;
  test::local_service::user user;
  std::string panorama;
  std::unique_ptr<QTemporaryDir> home;
  QString data, local, pictures;
  std::unique_ptr<test::throttled_relay> storage;
  std::unique_ptr<test::rewriting_relay> identity;
  std::unique_ptr<application> program;
  // It is empty until the profile step sets it. From then on user.password holds the old password,
  // which no longer signs in.
  std::string new_password;
};

// It returns as soon as "Login" has been clicked. The caller waits for the outcome, which is a
// failure text in one step and the explorer in the others.
void ApplicationWindow::sign_in_by_hand(const std::string& password, bool remember) {
  auto* email = in_window<QLineEdit>("el_1");
  auto* secret = in_window<QLineEdit>("el_2");
  auto* keep = in_window<QCheckBox>("el_3");
  auto* login = in_window<QPushButton>("el_4");
  ASSERT_TRUE(email && secret && keep && login) << "the sign-in screen lacks its e-mail, password, \"Remember Me\" "
                                                   "or \"Login\"";
  // The address is typed only when the field does not hold it already, as it may after a failed
  // attempt.
  if (email->text() != q(user.email)) test::type_into(email, q(user.email));
  test::type_into(secret, q(password));
  // A click toggles the box, so it is made only when the state differs from the one wanted; the
  // assertion after it makes sure that the click took effect.
  if (keep->isChecked() != remember) test::click_check_box(keep);
  ASSERT_EQ(keep->isChecked(), remember) << "clicking \"Remember Me\" did not tick it";
  test::click_widget(login);
}

::testing::AssertionResult ApplicationWindow::explorer_shown() {
  // Having a tree is not enough: while a folder loads, its only row may be the placeholder "Please
  // wait...", and steps that went on from there would find no files. The condition needs at least
  // one real row under the root, which the sample tree provides.
  return eventually("the explorer with the root folder's rows under \"root\"", [this] {
    const QModelIndex root = row("");
    return tree() && root.isValid() && root.data().toString() == "root" && rows()->rowCount(root) > 0 &&
           rows()->index(0, 0, root).data().toString() != "Please wait...";
  });
}

// 1. A wrong password shows the failure and gives the form back.
void ApplicationWindow::wrong_password() {
  // The program has just started and its first screen comes from the event loop, so the step
  // begins with a wait.
  ASSERT_TRUE(eventually("the sign-in screen's \"Login\" button", [this] { return in_window("el_4"); }));
  EXPECT_EQ(window().size(), QSize(500, 700));
  picture_of(&window(), "sign-in");
  ASSERT_NO_FATAL_FAILURE(sign_in_by_hand(user.password + "-wrong", false));

  // The text and the enabled fields are awaited together, because the next step types into this
  // same form. The error label is tested first, and the fields are looked at only once it is
  // there.
  ASSERT_TRUE(eventually("\"Login failed. Please try again.\" with the form enabled again", [this] {
    auto* error = in_window<QLabel>("form_error");
    return error && error->text() == "Login failed. Please try again." && in_window("el_1")->isEnabled() &&
           in_window("el_2")->isEnabled() && in_window("el_4")->isEnabled();
  }));
  // The same path is expected to exist after the next step, which shows that the check looks in
  // the right place.
  EXPECT_FALSE(QFile::exists(data + "/config.bin")) << "a failed sign-in writes no config.bin";
}

// 2. The right password, remembered: the explorer at its wide size with the
// account's folders and files.
void ApplicationWindow::right_password_remembered() {
  // The form is still up from the failed attempt; this time "Remember Me" is ticked, which is what
  // the credential and config.bin checks below depend on.
  ASSERT_NO_FATAL_FAILURE(sign_in_by_hand(user.password, true));
  ASSERT_TRUE(explorer_shown());
  EXPECT_TRUE(eventually("the window at 1200x700", [this] { return window().size() == QSize(1200, 700); }))
      << "it is " << window().width() << "x" << window().height();
  ASSERT_TRUE(shows_rows("", {"Archive", "Documents", "Photos", "readme.txt"}));
  // The file has 47 bytes, so the column is expected to read exactly "47", without a unit.
  EXPECT_EQ(description("readme.txt"), QString::number(readme_text.size())) << "the file's size";
  for (const QString& name : names_under("")) {
    EXPECT_FALSE(row(name).data(Qt::DecorationRole).value<QIcon>().isNull()) << name.toStdString() << " has no icon";
  }
  EXPECT_TRUE(eventually("config.bin in the data folder", [this] { return QFile::exists(data + "/config.bin"); }));
  std::string reason;
  // The store is polled because the password may be written after the explorer is already on
  // screen. load_credential puts its explanation into reason, which is printed if the wait runs
  // out.
  EXPECT_TRUE(eventually("the password in the credential store", [&] {
    return load_credential(user.email, reason) == user.password;
  })) << reason;
  EXPECT_FALSE(in_window("form_error")) << "the sign-in screen's widgets are gone";
}

// 3. Two files and a folder tree through the upload actions, a folder
// dropped from outside onto "Documents", and two files dragged together from
// two local folders onto "Photos".
void ApplicationWindow::uploads() {
  // The table has two uses: the local files are written from it, and at the end the name and bytes
  // of each object on the server are worked out from the same entries. A file added here also has
  // to be covered by the folder and name lists in between.
  const std::vector<std::pair<QString, std::string>> files = {
      {"notes-a.txt", "First notes.\n"},
      {"notes-b.txt", "Second notes, a little longer.\n"},
      {"Trip/day1.txt", "We set off early.\n"},
      {"Trip/Maps/route.txt", "North, then west along the coast.\n"},
      {"Dropped/inside.txt", "Dropped from the file manager.\n"},
      {"Dropped/Deeper/more.txt", "One level further down.\n"},
      {"home/homefile.txt", "Dragged from the home folder.\n"},
      {"A/dA/fromA.txt", "Dragged from another folder with it.\n"},
  };
  for (const auto& [path, bytes] : files) ASSERT_NO_FATAL_FAILURE(write_all(local + "/" + path, bytes));
  // An empty folder has no entry in the table, so it is made by itself. It shows up later as the
  // object "Trip/Empty/", which proves that folders are uploaded even when they hold nothing.
  QDir().mkpath(local + "/Trip/Empty");

  ASSERT_TRUE(action("action_upload_files") && action("action_upload_files")->isEnabled())
      << "\"Upload files\" is not enabled with nothing selected";
  {
    // The inner block ends the life of the prepared answer, so the next file dialog cannot be
    // answered by this one. The flag proves that a dialog was really shown.
    bool asked = false;
    auto answer = test::answer_file_dialog([&](QFileDialog& dialog) {
      asked = true;
      dialog.setDirectory(local);
      // Several names go into the dialog's input in quotes with a space between them, the form
      // QFileDialog reads as more than one file. They are relative to the directory set just
      // before. The cast is needed because accept is protected in QFileDialog and public in
      // QDialog; the call is virtual and still runs the file dialog's own version.
      dialog.selectFile("\"notes-a.txt\" \"notes-b.txt\"");
      static_cast<QDialog&>(dialog).accept();
    });
    test::click_tool_button(action("action_upload_files"));
    ASSERT_TRUE(eventually("a file dialog for the files", [&] { return asked; }));
  }
  {
    bool asked = false;
    auto answer = test::answer_file_dialog([&](QFileDialog& dialog) {
      asked = true;
      // One folder is chosen by its full path, so no directory has to be set first.
      dialog.selectFile(local + "/Trip");
      static_cast<QDialog&>(dialog).accept();
    });
    test::click_tool_button(action("action_upload_folder"));
    ASSERT_TRUE(eventually("a file dialog for the folder", [&] { return asked; }));
  }
  // The drop's target decides where the upload goes: the folder has to arrive as
  // "Documents/Dropped/", not beside "Documents".
  ASSERT_TRUE(test::drop_urls(tree(), row("Documents"), {QUrl::fromLocalFile(local + "/Dropped")}))
      << "the tree refused a folder dropped onto \"Documents\"";
  ASSERT_TRUE(test::drop_urls(
      tree(), row("Photos"),
      {QUrl::fromLocalFile(local + "/home/homefile.txt"), QUrl::fromLocalFile(local + "/A/dA/fromA.txt")}))
      << "the tree refused two files dropped onto \"Photos\"";

  // Each list names all rows of the folder, so a stray upload at the top level would show here,
  // such as "Dropped" landing beside "Documents".
  ASSERT_TRUE(shows_rows("", {"Archive", "Documents", "Photos", "Trip", "notes-a.txt", "notes-b.txt", "readme.txt"}));
  ASSERT_NO_FATAL_FAILURE(expand("Trip"));
  EXPECT_TRUE(shows_rows("Trip", {"Empty", "Maps", "day1.txt"}));
  ASSERT_NO_FATAL_FAILURE(expand("Documents"));
  EXPECT_TRUE(shows_rows("Documents", {"Dropped", "Notes", "shopping-list.txt", "welcome.txt"}));

  // Folders have to be there as objects of their own, with a closing slash, besides the files in
  // them. The list is walked until a name is missing, and the whole check is repeated on the next
  // look.
  EXPECT_TRUE(server_holds("the uploaded files and folders", [](const std::set<std::string>& names) {
    for (const char* name : {"notes-a.txt", "notes-b.txt", "Trip/", "Trip/Empty/", "Trip/Maps/", "Trip/day1.txt",
                             "Trip/Maps/route.txt", "Documents/Dropped/", "Documents/Dropped/Deeper/",
                             "Documents/Dropped/inside.txt", "Documents/Dropped/Deeper/more.txt"}) {
      if (!has(names, name)) return false;
    }
    return true;
  }));
  // Each dragged file lands in Photos under its own name: none of the local
  // folders' names reaches the store.
  const std::set<std::string> photos = {"Photos/",
                                        "Photos/Holidays/",
                                        "Photos/Holidays/beach.png",
                                        "Photos/fromA.txt",
                                        "Photos/homefile.txt",
                                        "Photos/mountains.png",
                                        "Photos/panorama.png",
                                        "Photos/sunrise.png",
                                        "Photos/waves.png"};
  EXPECT_TRUE(server_holds("exactly Photos/homefile.txt and Photos/fromA.txt beside what Photos held",
                           [&](const std::set<std::string>& names) {
                             // All names under "Photos/" are compared as a set, so a wrong extra
                             // object such as "Photos/A/dA/fromA.txt" fails the check just as a
                             // missing file does.
                             std::set<std::string> under;
                             for (const auto& name : names) {
                               if (name.rfind("Photos/", 0) == 0) under.insert(name);
                             }
                             return under == photos;
                           }));
  for (const auto& [path, bytes] : files) {
    // The object's name follows from how the file was sent. "Trip/day1.txt" keeps its path,
    // "Dropped/inside.txt" becomes "Documents/Dropped/inside.txt", and "A/dA/fromA.txt" is cut to
    // its last section and becomes "Photos/fromA.txt".
    std::string object = path.toStdString();
    if (path.startsWith("Dropped")) object = "Documents/" + object;
    if (path.startsWith("home/") || path.startsWith("A/")) object = "Photos/" + path.section('/', -1).toStdString();
    EXPECT_EQ(object_bytes(object), bytes) << object << " on the server";
  }
  for (const char* name : {"notes-a.txt", "notes-b.txt"}) {
    EXPECT_TRUE(eventually(std::string(name) + " shown with its size, not a percentage", [&] {
      // The two files have 13 and 31 bytes, so a "0" can only be a row that does not have its
      // final size yet.
      return !description(name).endsWith('%') && description(name) != "0";
    })) << description(name).toStdString();
  }
}

// 4. Images downloaded from the context menu: progress, then the size and
// a thumbnail; the image opens with the desktop's handler.
void ApplicationWindow::download_and_open_image() {
  ASSERT_NO_FATAL_FAILURE(expand("Photos"));
  ASSERT_TRUE(shows_rows("Photos", {"Holidays", "fromA.txt", "homefile.txt", "mountains.png", "panorama.png",
                                    "sunrise.png", "waves.png"}));
  // The size is read before the download and serves as the sign that it is over, when the row
  // changes from a percentage back to this text.
  const QString size = description("Photos/panorama.png");
  EXPECT_TRUE(size.endsWith(" KB") || size.endsWith(" MB")) << "the picture's size reads " << size.toStdString();

  // The list collects each text the row shows, leaving out repeats in a row, and is printed when a
  // wait fails. The lambda refers to this local list, so the connection is tied to watch: it is
  // declared after the list and destroyed before it, which ends the connection in time.
  QStringList seen;
  QObject watch;
  QObject::connect(rows(), &QAbstractItemModel::dataChanged, &watch, [&] {
    const QString now = description("Photos/panorama.png");
    if (seen.isEmpty() || seen.back() != now) seen << now;
  });

  // The limit is set before the download starts. At full speed the picture could arrive between
  // two looks, and no percentage would be seen.
  storage->limit_replies(64 * 1024);
  test::click_row(tree(), row("Photos/panorama.png"));
  // The first click selects one row and the clicks with Control add to it, which makes four.
  for (const char* other : {"Photos/mountains.png", "Photos/sunrise.png", "Photos/waves.png"}) {
    test::click_row(tree(), row(other), Qt::ControlModifier);
  }
  ASSERT_TRUE(action("action_download")->isEnabled()) << "\"Download\" is not enabled with four files selected";
  test::request_context_menu(tree(), row("Photos/panorama.png"));
  auto* menu = shown<QMenu>(&window(), "context_menu");
  if (!menu) menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  // The popup appears only as events run, so the pointer is read again on each look.
  ASSERT_TRUE(eventually("the context menu", [&] {
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->isVisible();
  }));
  EXPECT_EQ(menu->objectName(), "context_menu");
  EXPECT_TRUE(QTest::qWaitForWindowExposed(menu->windowHandle(), ov::test::window_exposed_limit_ms))
      << "the context menu was never drawn";
  // The menu is a window of its own, so the picture is cut from the screen, over the rectangle
  // that holds both it and the main window. It is taken after the wait for the menu to be exposed,
  // since before that there might be nothing drawn.
  EXPECT_TRUE(test::save_picture(test::screen_picture(window().frameGeometry().united(menu->geometry())), pictures,
                                 "context-menu"));
  test::click_menu_entry(menu, action("action_download"));

  EXPECT_TRUE(eventually("a percentage in the picture's row",
                         [&] { return description("Photos/panorama.png").endsWith(" %"); }))
      << "it read " << seen.join(" | ").toStdString();
  // Zero lifts the limit once the percentage has been seen, so the rest of the download does not
  // hold up the test.
  storage->limit_replies(0);
  ASSERT_TRUE(eventually("the picture's size back in its row, with a red thumbnail",
                         [&] {
                           const QModelIndex at = row("Photos/panorama.png");
                           // Both conditions are needed: the size alone is also what the row
                           // showed before the download, and the red icon shows that the picture
                           // arrived and was turned into a thumbnail.
                           return description("Photos/panorama.png") == size &&
                                  looks_red(at.data(Qt::DecorationRole).value<QIcon>());
                         }))
      << "it read " << seen.join(" | ").toStdString();

  // The catcher is in place before the double click, so the file's URL ends up in its list.
  test::url_catcher opened("file");
  test::double_click_row(tree(), row("Photos/panorama.png"));

  ASSERT_TRUE(
      eventually("the picture handed to the desktop's default application", [&] { return !opened.urls.empty(); }));
  // The comparison is with the bytes uploaded in SetUp, so it covers the whole way to the store
  // and back.
  EXPECT_EQ(read_all(opened.urls.front().toLocalFile()), panorama)
      << "the opened file " << opened.urls.front().toString().toStdString() << " is not the picture";
  // A read-only copy under the picture's own name, not the cached file.
  const QFileInfo opened_file(opened.urls.front().toLocalFile());
  EXPECT_EQ(opened_file.fileName(), QStringLiteral("panorama.png"));
  // The mode bits: "User" would ask whoever runs the test, root included.
  EXPECT_EQ(opened_file.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions())
      << "the opened picture can be written to";
  EXPECT_TRUE(eventually("the other pictures' thumbnails", [&] {
    for (const char* other : {"Photos/mountains.png", "Photos/sunrise.png", "Photos/waves.png"}) {
      if (row(other).data(Qt::DecorationRole).value<QIcon>().availableSizes().isEmpty()) return false;
    }
    return true;
  }));
}

// 5. A new folder, a file and a folder renamed, a file and a folder deleted;
// the dialogs' messages on the way.
void ApplicationWindow::create_rename_delete() {
  // With nothing selected the new folder is made at the top level, which is why the row and the
  // object are both looked for as "Projects" and not below the last folder used.
  tree()->clearSelection();
  test::click_tool_button(action("action_create_folder"));
  ASSERT_TRUE(eventually("the \"Create Folder\" dialog", [this] { return in_dialog("el_3"); }));
  QWidget* dialog = test::modal_dialog();
  // Three exclamation marks contain no letter or digit, so the dialog has to stay open with its
  // message. The same dialog is then used again with a good name.
  test::type_into(in_dialog<QLineEdit>("el_1"), "!!!");
  test::click_widget(in_dialog("el_3"));
  ASSERT_TRUE(eventually("\"Enter a name containing an alphanumeric character\" under the name", [this] {
    auto* error = in_dialog<QLabel>("el_1_error");
    return error && error->text() == "Enter a name containing an alphanumeric character";
  }));
  picture_of(dialog, "create-folder");
  test::type_into(in_dialog<QLineEdit>("el_1"), "Projects");
  test::click_widget(in_dialog("el_3"));
  ASSERT_TRUE(eventually("the dialog closed", [] { return !test::modal_dialog(); }));
  EXPECT_TRUE(eventually("the row \"Projects\"", [this] { return row("Projects").isValid(); }));
  EXPECT_TRUE(server_holds("Projects/", [](const auto& names) { return has(names, "Projects/"); }));

  test::click_row(tree(), row("notes-a.txt"));
  test::click_tool_button(action("action_rename"));
  // The names are the other way round from the "Create Folder" dialog: here "el_3" is the input
  // and "el_1" the button, there "el_1" is the input and "el_3" the button. The wait for the old
  // name in the field shows that the dialog is for the selected file.
  ASSERT_TRUE(eventually("the \"Rename File\" dialog with the name", [this] {
    auto* name = in_dialog<QLineEdit>("el_3");
    return name && name->text() == "notes-a.txt";
  }));
  dialog = test::modal_dialog();
  // notes-b.txt is there from the uploads, which makes this name a clash. It has to be there
  // still, so it is deleted only further down.
  test::type_into(in_dialog<QLineEdit>("el_3"), "notes-b.txt");
  test::click_widget(in_dialog("el_1"));
  ASSERT_TRUE(eventually("\"File exists\"", [this] {
    auto* error = in_dialog<QLabel>("form_error");
    return error && error->text() == "File exists";
  }));
  picture_of(dialog, "rename-file");
  test::type_into(in_dialog<QLineEdit>("el_3"), "notes-renamed.txt");
  test::click_widget(in_dialog("el_1"));
  ASSERT_TRUE(eventually("the dialog closed", [] { return !test::modal_dialog(); }));
  EXPECT_TRUE(eventually("notes-renamed.txt in place of notes-a.txt",
                         [this] { return row("notes-renamed.txt").isValid() && !row("notes-a.txt").isValid(); }));
  // Both halves are needed: the new name alone would also be there after a copy. The bytes read
  // afterwards show that the content went along with the name.
  EXPECT_TRUE(server_holds("notes-renamed.txt and no notes-a.txt", [](const auto& names) {
    return has(names, "notes-renamed.txt") && !has(names, "notes-a.txt");
  }));
  EXPECT_EQ(object_bytes("notes-renamed.txt"), "First notes.\n");

  // A folder moves with its files; one holding an empty folder would stay
  // behind with it, so the folder renamed here holds files at every level.
  test::click_row(tree(), row("Documents/Dropped"));
  test::click_tool_button(action("action_rename"));
  ASSERT_TRUE(eventually("the \"Rename Folder\" dialog with the name", [this] {
    auto* name = in_dialog<QLineEdit>("el_3");
    return name && name->text() == "Dropped";
  }));
  test::type_into(in_dialog<QLineEdit>("el_3"), "Handed");
  test::click_widget(in_dialog("el_1"));
  ASSERT_TRUE(eventually("the dialog closed", [] { return !test::modal_dialog(); }));
  EXPECT_TRUE(eventually("Documents/Handed in place of Documents/Dropped",
                         [this] { return row("Documents/Handed").isValid() && !row("Documents/Dropped").isValid(); }))
      << "Documents holds " << names_under("Documents").join(", ").toStdString();
  // The folder objects and the files at both levels have to be under the new name, and the prefix
  // test makes sure that not even the old folder's own object is left.
  EXPECT_TRUE(
      server_holds("Documents/Handed/ with its files and nothing under Documents/Dropped/", [](const auto& names) {
        return has(names, "Documents/Handed/") && has(names, "Documents/Handed/Deeper/") &&
               has(names, "Documents/Handed/inside.txt") && has(names, "Documents/Handed/Deeper/more.txt") &&
               !has_prefix(names, "Documents/Dropped/");
      }));
  EXPECT_EQ(object_bytes("Documents/Handed/Deeper/more.txt"), "One level further down.\n");

  // The file is deleted through the context menu and the folder below through the tool bar. These
  // are two separate actions, action_delete and action_delete_toolbar, so both ways are exercised.
  test::click_row(tree(), row("notes-b.txt"));
  test::request_context_menu(tree(), row("notes-b.txt"));
  QMenu* menu = nullptr;
  ASSERT_TRUE(eventually("the context menu", [&] {
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->isVisible();
  }));
  test::click_menu_entry(menu, action("action_delete"));
  EXPECT_TRUE(eventually("notes-b.txt gone from the tree", [this] { return !row("notes-b.txt").isValid(); }));

  test::click_row(tree(), row("Trip"));
  test::click_tool_button(action("action_delete_toolbar"));
  EXPECT_TRUE(eventually("Trip gone from the tree", [this] { return !row("Trip").isValid(); }));
  EXPECT_TRUE(server_holds("neither notes-b.txt nor anything under Trip/", [](const auto& names) {
    // The renamed file is asked for as well, so a deletion that took too much would not pass.
    return !has(names, "notes-b.txt") && !has_prefix(names, "Trip/") && has(names, "notes-renamed.txt");
  }));
}

// 6. Settings: logging on, a large download cancelled with "Cancel All",
// the log with its token masked, copied to the clipboard; the about screen.
void ApplicationWindow::settings_and_log() {
  ASSERT_TRUE(
      test::choose_from_menu_bar(&window(), window().findChild<QMenu*>("menu_tools"), action("action_settings")))
      << "no \"My Settings\" in the \"Tools\" menu";
  ASSERT_TRUE(eventually("the settings dialog", [this] { return in_dialog("el_4"); }));
  auto* logging = in_dialog<QCheckBox>("el_4");
  // Logging has to be off at the start: the click below toggles the box, and "View Log" is
  // expected to follow it from disabled to enabled.
  EXPECT_FALSE(logging->isChecked());
  EXPECT_FALSE(in_dialog("el_5")->isEnabled()) << "\"View Log\" is enabled while logging is off";
  test::click_check_box(logging);
  // A new QSettings is made on each look. The value is compared as text, because the form in which
  // it is stored is part of what is checked.
  EXPECT_TRUE(eventually("\"logging_enabled\" stored as \"true\"",
                         [] { return QSettings().value("logging_enabled").toString() == "true"; }));
  EXPECT_TRUE(in_dialog("el_5")->isEnabled()) << "\"View Log\" stays disabled with logging on";
  picture_of(test::modal_dialog(), "settings");
  QTest::keyClick(test::modal_dialog(), Qt::Key_Escape);
  ASSERT_TRUE(eventually("the settings dialog closed", [] { return !test::modal_dialog(); }));

  // A download of a few MiB that the relay keeps slow.
  storage->limit_replies(32 * 1024);
  ASSERT_NO_FATAL_FAILURE(expand("Archive"));
  ASSERT_TRUE(shows_rows("Archive", {"backup.bin"}));
  const QString size = description("Archive/backup.bin");
  test::click_row(tree(), row("Archive/backup.bin"));
  test::click_tool_button(action("action_download_toolbar"));
  // A percentage proves that the transfer is running; "Cancel All" clicked too early would have
  // nothing to cancel. The picture of the explorer is taken now so that it shows a download under
  // way.
  ASSERT_TRUE(eventually("a percentage in backup.bin's row",
                         [this] { return description("Archive/backup.bin").endsWith(" %"); }));
  picture_of(&window(), "explorer");

  ASSERT_TRUE(
      test::choose_from_menu_bar(&window(), window().findChild<QMenu*>("menu_tools"), action("action_settings")));
  ASSERT_TRUE(eventually("the settings dialog", [this] { return in_dialog("el_2"); }));
  EXPECT_TRUE(in_dialog<QCheckBox>("el_4")->isChecked()) << "\"Enable Logging\" is not ticked while logging is on";
  test::click_widget(in_dialog("el_2"));
  // The message counts the cancelled tasks, so it also shows that no other transfer was left over
  // from the steps before.
  EXPECT_TRUE(eventually("\"One task was cancelled\"", [this] {
    auto* message = in_dialog<QLabel>("form_error");
    return message && message->text() == "One task was cancelled";
  }));
  // The limit is lifted only after the cancellation is confirmed; earlier, the download could have
  // finished instead.
  storage->limit_replies(0);

  // The pointer tells the dialogs apart from here on: a different one in front means that the log
  // or the about screen has opened, and this one again means that it has closed.
  QWidget* settings = test::modal_dialog();
  test::click_widget(in_dialog("el_5"));
  ASSERT_TRUE(eventually("the log dialog", [settings] { return test::modal_dialog() != settings; }));
  QWidget* log = test::modal_dialog();
  ASSERT_TRUE(eventually("a request trace in the log", [this] {
    auto* text = in_dialog<QPlainTextEdit>("el_2");
    return text && text->toPlainText().contains("backup.bin");
  }));
  // The text is copied once, so the checks below and the clipboard are measured against the same
  // state even if the log grows meanwhile.
  const QString shown_log = in_dialog<QPlainTextEdit>("el_2")->toPlainText();
  EXPECT_TRUE(shown_log.contains("[masked]")) << "no masked token in the log";
  EXPECT_FALSE(shown_log.contains(q(user.password))) << "the password is in the log";
  // Each reply that passed through the identity relay is searched for its token. The search for
  // "id" starts at the "token" object, so that an "id" earlier in the reply is not taken for it.
  // Replies without a token, such as that of the wrong password, give an empty string and are
  // skipped, because every text contains the empty string.
  for (const std::string& reply : identity->replies()) {
    const auto at = reply.find("\"token\":{");
    const std::string token = at == std::string::npos ? std::string() : json_member(reply, "id", at);
    if (!token.empty()) {
      EXPECT_FALSE(shown_log.contains(q(token))) << "the token " << token << " is in the log";
    }
  }
  picture_of(log, "log");
  // In the log dialog "el_1" copies the text; once the log is closed, the same name in the
  // settings dialog opens the about screen.
  test::click_widget(in_dialog("el_1"));
  EXPECT_TRUE(eventually("the log on the clipboard", [&] { return QGuiApplication::clipboard()->text() == shown_log; }))
      << "the clipboard holds " << QGuiApplication::clipboard()->text().left(200).toStdString();
  QTest::keyClick(log, Qt::Key_Escape);
  ASSERT_TRUE(
      eventually("the settings dialog in front again", [settings] { return test::modal_dialog() == settings; }));

  test::click_widget(in_dialog("el_1"));
  ASSERT_TRUE(
      eventually("the about dialog", [settings] { return test::modal_dialog() != settings && test::modal_dialog(); }));
  // The version is written out here, so it has to be changed together with the program's.
  EXPECT_TRUE(test::shows_label(test::modal_dialog(), "Version 0.9.14"));
  picture_of(test::modal_dialog(), "about");
  test::click_widget(in_dialog("el_1"));
  ASSERT_TRUE(eventually("the about dialog closed", [settings] { return test::modal_dialog() == settings; }));
  QTest::keyClick(settings, Qt::Key_Escape);
  ASSERT_TRUE(eventually("the settings dialog closed", [] { return !test::modal_dialog(); }));
  // Cancelling sends every open folder again, which folds the sub-folders.
  ASSERT_NO_FATAL_FAILURE(expand("Archive"));
  // The size noted before the download has to return, since a cancelled transfer must not leave
  // its percentage in the row.
  EXPECT_TRUE(eventually("backup.bin back at its size", [&] { return description("Archive/backup.bin") == size; }))
      << "it reads " << description("Archive/backup.bin").toStdString();
}

// 7. The profile, edited and saved; a new password; sign-out.
void ApplicationWindow::profile_password_and_sign_out() {
  ASSERT_TRUE(test::choose_from_menu_bar(&window(), window().findChild<QMenu*>("menu_tools"), action("action_profile")))
      << "no \"My Profile\" in the \"Tools\" menu";
  // The registration text marks the profile as loaded; the labels checked next are read only after
  // it has appeared.
  ASSERT_TRUE(eventually("the profile with \"Registered ...\"", [this] {
    auto* registered = in_dialog<QLabel>("el_9");
    return registered && registered->text().startsWith("Registered ");
  }));
  QWidget* profile = test::modal_dialog();
  EXPECT_EQ(test::read_text(*in_dialog<QLabel>("el_4")), q(user.email));
  EXPECT_EQ(in_dialog<QLabel>("el_3")->text(), "Demo User");
  picture_of(profile, "profile");

  test::click_widget(in_dialog("el_10"));
  // The wait is for the name to be filled in and enabled, not just for the dialog. Text typed
  // before that could be overwritten when the profile arrives.
  ASSERT_TRUE(eventually("the edit-profile dialog, loaded", [profile, this] {
    auto* name = in_dialog<QLineEdit>("el_1");
    return test::modal_dialog() != profile && name && name->isEnabled() && name->text() == "Demo User";
  }));
  test::type_into(in_dialog<QLineEdit>("el_1"), "Ada Lovelace");
  test::type_into(in_dialog<QLineEdit>("el_5"), "Analytical Engines");
  test::click_widget(in_dialog("el_7"));
  ASSERT_TRUE(eventually("the edit-profile dialog closed", [profile] { return test::modal_dialog() == profile; }));
  // The dialog has closed, so the server is asked once without polling. The old password is still
  // the valid one here.
  const std::string saved = profile_on_server(service, user.email, user.password);
  EXPECT_NE(saved.find("\"name\":\"Ada Lovelace\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"company\":\"Analytical Engines\""), std::string::npos) << saved;
  EXPECT_TRUE(eventually("the new name on the profile", [this] {
    auto* name = in_dialog<QLabel>("el_3");
    return name && name->text() == "Ada Lovelace";
  }));

  // It is kept in a member built from the old password, which stays in user.password and is used
  // further down to show that it no longer signs in.
  new_password = user.password + "-new";
  test::click_widget(in_dialog("el_11"));
  ASSERT_TRUE(eventually("the change-password dialog",
                         [profile, this] { return test::modal_dialog() != profile && in_dialog("el_4"); }));
  test::type_into(in_dialog<QLineEdit>("el_1"), q(user.password));
  test::type_into(in_dialog<QLineEdit>("el_2"), q(new_password));
  test::type_into(in_dialog<QLineEdit>("el_3"), q(new_password));
  ASSERT_TRUE(in_dialog("el_4")->isEnabled()) << "\"Change\" stays disabled after typing";
  // The button is looked up in the profile by its pointer, because in_dialog would search the
  // change-password dialog now in front, where "el_1" is the field for the current password.
  auto* sign_out = shown<QPushButton>(profile, "el_1");
  ASSERT_TRUE(sign_out && sign_out->text() == "Sign Out") << "the profile has no \"Sign Out\"";
  // The counter is attached before the change is sent. The button may be disabled and enabled
  // again between two looks, and a poll of its state alone could miss that; the count remembers
  // it.
  test::disabling_count sign_out_disabled(sign_out);
  test::click_widget(in_dialog("el_4"));
  ASSERT_TRUE(eventually("the change-password dialog closed", [profile] { return test::modal_dialog() == profile; }));
  // Both passwords are tried against the service itself, so the answer does not depend on what the
  // client believes.
  EXPECT_EQ(identity_status(service, user.email, new_password), 200) << "the new password does not sign in";
  EXPECT_EQ(identity_status(service, user.email, user.password), 401) << "the old password still signs in";

  // The profile is fetched again once a sub-screen closes, with its buttons
  // disabled until it is back: a click before then is lost.
  ASSERT_TRUE(eventually("\"Sign Out\" enabled on the profile fetched again",
                         [&] { return sign_out_disabled.times > 0 && sign_out->isEnabled(); }));
  // The profile is in front again, so this name now means "Sign Out".
  test::click_widget(in_dialog("el_1"));
  ASSERT_TRUE(eventually("the sign-in screen after sign-out",
                         [this] { return !test::modal_dialog() && in_window("el_4") && !tree(); }))
      << "a dialog is " << (test::modal_dialog() ? "open" : "not open") << ", \"Login\" is "
      << (in_window("el_4") ? "shown" : "not shown") << ", the tree is " << (tree() ? "shown" : "gone");
  EXPECT_TRUE(eventually("the window at 500x700", [this] { return window().size() == QSize(500, 700); }));
  EXPECT_EQ(in_window<QLineEdit>("el_1")->text(), "") << "the e-mail field is not empty after sign-out";
  EXPECT_TRUE(window().findChild<QToolBar*>("toolBar")->actions().isEmpty()) << "the explorer's tools stayed";
  EXPECT_TRUE(window().menuBar()->actions().isEmpty()) << "the explorer's menus stayed";
  // config.bin has to go with the sign-out; its presence after the second step showed that there
  // was a file to remove.
  EXPECT_TRUE(eventually("no config.bin", [this] { return !QFile::exists(data + "/config.bin"); }));

  // Signed in again, remembered with the new password, for the next start.
  ASSERT_NO_FATAL_FAILURE(sign_in_by_hand(new_password, true));
  ASSERT_TRUE(explorer_shown());
  std::string reason;
  // The wait matters for the next step: if the program were closed before the new password is
  // stored, the automatic sign-in would not have it.
  EXPECT_TRUE(eventually("the new password in the credential store", [&] {
    return load_credential(user.email, reason) == new_password;
  })) << reason;
  close_window();
}

// 8. The next start signs in by itself: "Logging in", then the explorer.
void ApplicationWindow::automatic_sign_in() {
  // The relay holds sign-ins before the program starts. Otherwise the answer could come back
  // before the loading screen has been looked at.
  identity->hold(true);
  ASSERT_NO_FATAL_FAILURE(start());
  // A waiting request at the relay shows that the program is really signing in, not just showing
  // the screen. It also makes sure that there is something to release later.
  ASSERT_TRUE(eventually("the loading screen with \"Logging in\" and the address, signing in", [this] {
    return test::shows_label(&window(), "Logging in") && test::shows_label(&window(), q(user.email)) &&
           identity->waiting() > 0;
  }));
  EXPECT_TRUE(window().findChildren<QLineEdit*>().isEmpty() ||
              std::none_of(window().findChildren<QLineEdit*>().begin(), window().findChildren<QLineEdit*>().end(),
                           [](QLineEdit* input) { return input->isVisible(); }))
      << "the loading screen asks for input";
  // This is the place of the "Login" button: the same name with another text, disabled as long as
  // the sign-in is under way.
  auto* wait = in_window<QPushButton>("el_4");
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->text(), "Please wait...");
  EXPECT_FALSE(wait->isEnabled());
  picture_of(&window(), "loading");
  // Letting the held request go is all that happens here; no input is given, so the explorer can
  // come only from the remembered password.
  identity->hold(false);
  ASSERT_TRUE(explorer_shown());
  EXPECT_TRUE(eventually("the window at 1200x700", [this] { return window().size() == QSize(1200, 700); }));
  close_window();
}

// 9. With the identity service gone, the start fails, and "Login Again"
// leads to the sign-in screen with the address filled in.
void ApplicationWindow::identity_service_gone() {
  // The relay is not started again, so this has to be the last step. The remembered password is
  // still stored, which makes the program try to sign in and fail.
  identity->stop();
  ASSERT_NO_FATAL_FAILURE(start());
  // The exact text is compared, together with an enabled button. In the step before, "el_4" was
  // disabled and read "Please wait...", so its presence alone would not show that the attempt has
  // failed.
  ASSERT_TRUE(eventually("the failure text and \"Login Again\"", [this] {
    auto* failure = in_window<QLabel>("el_3");
    auto* again = in_window<QPushButton>("el_4");
    return failure && again && again->isEnabled() && again->text() == "Login Again" &&
           failure->text() ==
               "Failed to sign in to Kelvo. Please make sure that you are connected to the Internet and that you "
               "can browse the Web.";
  }));
  picture_of(&window(), "loading-failed");
  test::click_widget(in_window("el_4"));
  // The address in the field marks the new screen: "el_4" exists on both, so waiting for that name
  // would succeed before anything had changed.
  ASSERT_TRUE(eventually("the sign-in screen with the address filled in", [this] {
    auto* email = in_window<QLineEdit>("el_1");
    return email && email->text() == q(user.email) && in_window<QLineEdit>("el_2");
  }));
  // The address is carried over from the failed start but the password is not, although it is in
  // the credential store.
  EXPECT_EQ(in_window<QLineEdit>("el_2")->text(), "");
  close_window();
}

// The steps run in this order only. A fatal failure stops the session, since the next step would
// start from the wrong screen, while other failures are recorded and the session goes on. Each
// block's trace names the step in the output and ends with the block, so a failure is not put down
// to the wrong one.
TEST_F(ApplicationWindow, ASessionFromSignInToARestartWithoutTheIdentityService) {
  ASSERT_NO_FATAL_FAILURE(start());
  {
    SCOPED_TRACE("step 1: a wrong password");
    ASSERT_NO_FATAL_FAILURE(wrong_password());
  }
  {
    SCOPED_TRACE("step 2: the right password, remembered");
    ASSERT_NO_FATAL_FAILURE(right_password_remembered());
  }
  {
    SCOPED_TRACE("step 3: uploads");
    ASSERT_NO_FATAL_FAILURE(uploads());
  }
  {
    SCOPED_TRACE("step 4: downloading and opening an image");
    ASSERT_NO_FATAL_FAILURE(download_and_open_image());
  }
  {
    SCOPED_TRACE("step 5: create, rename, delete");
    ASSERT_NO_FATAL_FAILURE(create_rename_delete());
  }
  {
    SCOPED_TRACE("step 6: settings and the log");
    ASSERT_NO_FATAL_FAILURE(settings_and_log());
  }
  {
    SCOPED_TRACE("step 7: profile, password, sign-out");
    ASSERT_NO_FATAL_FAILURE(profile_password_and_sign_out());
  }
  {
    SCOPED_TRACE("step 8: automatic sign-in at the next start");
    ASSERT_NO_FATAL_FAILURE(automatic_sign_in());
  }
  {
    SCOPED_TRACE("step 9: the identity service gone");
    ASSERT_NO_FATAL_FAILURE(identity_service_gone());
  }
}

}  // namespace
}  // namespace ov
