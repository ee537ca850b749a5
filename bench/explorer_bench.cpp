// Figures of the file explorer for one folder of 100,000 files, run in the
// real explorer over the real folder viewmodel and model (offscreen unless a
// display is chosen). The storage service is played by an OS layer that
// answers the sign-in and the two listings from memory, on the UI thread as
// the network would; files go through the desktop OS layer into a scratch
// data folder. Prints one figure per line: name, value, unit.
//
// explorer_listing_to_rows_ms: from the moment the folder's listing reaches
//   the UI thread to all 100,000 rows standing in the tree.
// explorer_listing_to_painted_ms: the same, until the tree has laid out and
//   painted them.
// explorer_progress_update_us, explorer_state_update_us: one row's progress
//   text or transfer state, as the model reports them, the mean over rows
//   spread through the folder.
// explorer_sign_in_max_stall_ms: the longest gap of a 10 ms heartbeat on the
//   UI thread from the sign-in until the model has merged both listings of
//   the 100,000 files and the explorer shows their sizes.
// explorer_sign_in_listing_reply_ms: of that, the longest time the completion
//   of one listing request held the UI thread (it hands the reply to the
//   model thread, which reads and merges it).
// explorer_sign_in_longest_ui_task_ms: the longest piece of work the model
//   posted to the UI thread meanwhile: the folder viewmodel taking a listing
//   and the explorer starting on its rows.
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMetaObject>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "desktop/app/app_setup.h"
#include "desktop/explorer/directory_treeview.h"
#include "desktop/explorer/file_explorer.h"
#include "desktop/explorer/folder_view.h"
#include "desktop/os/jump_ui.h"
#include "desktop/os/qt_os_io.h"
#include "desktop/os/qt_worker.h"
#include "model/model/model.h"
#include "support/forwarding_os_io.h"
#include "ui/browser/folder_subviewmodel.h"
#include "ui/browser/size_text.h"

namespace {

int file_count = 100000;
constexpr const char* tokens_url = "https://identity.bench/v2.0/tokens";
constexpr const char* storage_url = "https://storage.bench/v1/AUTH_bench";

void figure(const char* name, double value, const char* unit) {
  std::printf("%s %.4g %s\n", name, value, unit);
  std::fflush(stdout);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "explorer_bench: %s\n", what);
  std::exit(1);
}

std::string file_name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
  return name;
}

std::uint64_t size_of(int i) { return 1000 + static_cast<std::uint64_t>(i) * 37; }

class no_token final : public ov::CancellationToken {
 public:
  void cancel() override {}
};

// The storage service from memory: the token, both listings of a container
// of file_count files, and nothing else. Every kind of request the platform
// interface has is answered here, on the UI thread as the network would;
// none goes to the made-up hosts through the real network layer.
class listing_os_io final : public ov::test::forwarding_os_io {
 public:
  explicit listing_os_io(std::shared_ptr<ov::OsIo> target)
      : forwarding_os_io(std::move(target), {"identity.bench", "storage.bench", "account.bench"}) {
    for (int i = 0; i < file_count; ++i) plain += file_name(i) + "\n";
    json = "[";
    for (int i = 0; i < file_count; ++i) {
      json += (i ? "," : "") + std::string(R"({"name":")") + file_name(i) + R"(","bytes":)" +
              std::to_string(size_of(i)) + R"(,"hash":"0123456789abcdef0123456789abcdef"})";
    }
    json += "]";
  }

  std::shared_ptr<ov::CancellationToken> http_request(ov::http_method, std::string url, std::vector<ov::Header>,
                                                      std::string, std::shared_ptr<ov::HttpResult> result) override {
    return answer(url, 0, std::move(result));
  }

  std::shared_ptr<ov::CancellationToken> http_request_within(ov::http_method, std::string url,
                                                             std::vector<ov::Header>, std::string,
                                                             std::size_t max_body,
                                                             std::shared_ptr<ov::HttpResult> result) override {
    return answer(url, max_body, std::move(result));
  }

  // The store holds listings only: no object can be fetched from it or
  // written into it.
  std::shared_ptr<ov::CancellationToken> http_upload(ov::http_method, std::string, std::string,
                                                     std::vector<ov::Header>, ov::upload_copy, ov::upload_check,
                                                     std::shared_ptr<ov::HttpProgressResult> result) override {
    return no_object(std::move(result));
  }
  std::shared_ptr<ov::CancellationToken> http_download(std::string, std::string, std::vector<ov::Header>,
                                                       unsigned long long, std::string,
                                                       std::shared_ptr<ov::HttpProgressResult> result) override {
    return no_object(std::move(result));
  }

  // No keyring here: the password is not remembered anyway.
  void write_credential(std::string, std::string, std::shared_ptr<ov::BoolResult> result) override {
    result->done(true);
  }
  void read_credential(std::string, std::shared_ptr<ov::StringResult> result) override { result->done(""); }
  void clear_credential(std::string, std::shared_ptr<ov::BoolResult> result) override { result->done(true); }

  // How long the completion of a listing held the UI thread.
  double longest_listing_reply_ms = 0;

 private:
  // A reply past `max_body` (when not 0) fails as the real transport fails
  // it: status 0.
  std::shared_ptr<ov::CancellationToken> answer(const std::string& url, std::size_t max_body,
                                                std::shared_ptr<ov::HttpResult> result) {
    int status = 404;
    std::string body;
    if (url.find("identity.bench") != std::string::npos) {
      status = 200;
      body = std::string(R"({"access":{"token":{"id":"tok"},"serviceCatalog":[{"endpoints":[{"publicURL":")") +
             storage_url + R"("}],"name":"swift"}]}})";
    } else if (url.find("format=plain&marker=") != std::string::npos) {
      status = 204;
    } else if (url.find("format=plain") != std::string::npos) {
      status = 200;
      body = plain;
    } else if (url.find("format=json&marker=") != std::string::npos) {
      status = 200;
      body = "[]";
    } else if (url.find("format=json") != std::string::npos) {
      status = 200;
      body = json;
    }
    if (max_body > 0 && body.size() > max_body) {
      status = 0;
      body = "the reply is larger than " + std::to_string(max_body) + " bytes";
    }
    const bool listing = url.find("format=") != std::string::npos;
    QMetaObject::invokeMethod(
        qApp,
        [this, listing, result, status, body = std::move(body)]() mutable {
          QElapsedTimer clock;
          clock.start();
          result->done(status, {}, std::move(body));
          if (listing) longest_listing_reply_ms = std::max(longest_listing_reply_ms, clock.nsecsElapsed() / 1e6);
        },
        Qt::QueuedConnection);
    return std::make_shared<no_token>();
  }

  std::shared_ptr<ov::CancellationToken> no_object(std::shared_ptr<ov::HttpProgressResult> result) {
    QMetaObject::invokeMethod(
        qApp, [result] { result->done(404, {}, 0); }, Qt::QueuedConnection);
    return std::make_shared<no_token>();
  }

  std::string plain;
  std::string json;
};

// Notes when each piece of UI work starts, so that a reply knows how long
// ago its task reached the UI thread.
class timed_ui final : public ov::UiCallback {
 public:
  void post(std::shared_ptr<ov::VoidResult> work) override {
    inner.post(std::make_shared<ov::lambda_void_result>([this, work] {
      task_start.restart();
      work->done();
      longest_task_ms = std::max(longest_task_ms, task_start.nsecsElapsed() / 1e6);
    }));
  }
  jump_ui inner;
  QElapsedTimer task_start;
  double longest_task_ms = 0;
};

// A request that the fake service could not answer fails the run at once,
// instead of at the limit.
bool run_until(const std::function<bool()>& done, const listing_os_io& os, int limit_ms = 600000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (os.unanswered() > 0) fail("a request of the model had no answer in the fake service");
    if (clock.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

struct window {
  window() {
    main.resize(1200, 700);
    auto* central = new QWidget;
    auto* outer = new QVBoxLayout(central);
    inner = new QVBoxLayout;
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(inner, 0);
    main.setCentralWidget(central);
    toolbar = new QToolBar(&main);
    main.addToolBar(Qt::TopToolBarArea, toolbar);
    main.show();
  }
  QMainWindow main;
  QVBoxLayout* inner = nullptr;
  QToolBar* toolbar = nullptr;
  ov::screen_stack screens;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // The real icons, style sheet and font: they are what a row costs to draw.
  ov::register_resources();
  QApplication app(argc, argv);
  ov::prepare_application(app);
  file_count = bench::sized(100000, 1000);
  if (const char* files = std::getenv("KELVO_BENCH_FILES")) file_count = std::max(1000, std::atoi(files));

  const char* tmp = std::getenv("KELVO_BENCH_TMP");
  const std::filesystem::path data =
      std::filesystem::path(tmp && *tmp ? tmp : std::filesystem::temp_directory_path().string()) / "explorer-bench";
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);

  auto os = std::make_shared<listing_os_io>(std::make_shared<ov::qt_os_io>(&app, data.string()));
  auto ui = std::make_shared<timed_ui>();
  auto worker = std::make_shared<ov::qt_worker>();
  ov::service_addresses addresses;
  addresses.tokens_url = tokens_url;
  addresses.account_api_url = "https://account.bench";
  auto subject = std::make_unique<ov::model>(worker, data.string(), os, ui, false, addresses);

  window shell;
  std::shared_ptr<ov::folder_subviewmodel> root;
  std::shared_ptr<ov::file_explorer> explorer;

  // The heartbeat runs from the sign-in on.
  QElapsedTimer beat_clock;
  qint64 last_beat = 0;
  qint64 max_gap = 0;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const qint64 now = beat_clock.elapsed();
    max_gap = std::max(max_gap, now - last_beat);
    last_beat = now;
  });
  beat_clock.start();
  heartbeat.start(10);

  // Sign in as the assembly does: on success the root folder's viewmodel
  // lists the root, then the explorer is shown; the model's listing of the
  // container goes on meanwhile and the explorer follows it.
  bool signed_in = false;
  subject->post_sign_in("bench@example.com", "secret", false, [&](std::string error) {
    if (!error.empty()) fail("sign-in failed");
    QMetaObject::invokeMethod(qApp, [&] {
      root = std::make_shared<ov::folder_subviewmodel>(ui, 0, subject.get(), nullptr, 0);
      root->request_listing([&] {
        explorer = std::make_shared<ov::file_explorer>(&shell.screens, shell.inner, root, root, nullptr, nullptr,
                                                       nullptr, shell.toolbar, shell.main.menuBar(), nullptr);
        shell.screens.push_back(explorer);
        explorer->show();
        signed_in = true;
      });
    });
  });
  const std::string last_size_text = ov::size_text(size_of(file_count - 1));
  QStandardItem* root_item = nullptr;
  const auto merged = [&] {
    if (!signed_in || !explorer->model() || !subject->idle()) return false;
    if (!explorer->folder_views().count(0) || explorer->folder_views().at(0)->building()) return false;
    root_item = explorer->find_folder_item(0);
    if (!root_item || root_item->rowCount() != file_count) return false;
    QStandardItem* last = root_item->child(file_count - 1, 1);
    return last && last->text().toStdString() == last_size_text;
  };
  if (!run_until(merged, *os)) fail("the listing did not reach the explorer");
  heartbeat.stop();
  figure("explorer_sign_in_max_stall_ms", static_cast<double>(max_gap), "ms");
  figure("explorer_sign_in_listing_reply_ms", os->longest_listing_reply_ms, "ms");
  figure("explorer_sign_in_longest_ui_task_ms", ui->longest_task_ms, "ms");

  // A fresh listing of the folder, from its arrival on the UI thread until
  // the last slice of rows stands in the tree, then until it is painted.
  bool replied = false;
  QElapsedTimer since_reply;
  root->request_listing([&] {
    since_reply = ui->task_start;
    replied = true;
  });
  const auto root_view = [&] { return explorer->folder_views().at(0); };
  if (!run_until([&] { return replied && !root_view()->building(); }, *os)) fail("no listing");
  figure("explorer_listing_to_rows_ms", static_cast<double>(since_reply.nsecsElapsed()) / 1e6, "ms");
  if (explorer->find_folder_item(0)->rowCount() != file_count) fail("rows missing");
  explorer->tree()->viewport()->repaint();
  figure("explorer_listing_to_painted_ms", static_cast<double>(since_reply.nsecsElapsed()) / 1e6, "ms");

  // One row at a time, rows spread through the folder, as the model posts
  // them (percents and states only change the row itself).
  ov::directory_notification& listener = *root;
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 2000; ++i) {
    const QStandardItem* row = explorer->find_folder_item(0)->child((i * 7919) % file_count, 0);
    ids.push_back(ov::item_key(row).file_id);
  }
  QElapsedTimer clock;
  clock.start();
  int percent = 1;
  for (const std::int32_t id : ids) listener.on_progress(id, percent++ % 99 + 1);
  figure("explorer_progress_update_us", static_cast<double>(clock.nsecsElapsed()) / 1e3 / ids.size(), "us");
  clock.restart();
  for (const std::int32_t id : ids) listener.on_file_states({id}, {ov::FileState::downloading});
  figure("explorer_state_update_us", static_cast<double>(clock.nsecsElapsed()) / 1e3 / ids.size(), "us");
  QCoreApplication::processEvents();

  explorer->close();
  shell.screens.clear();
  explorer.reset();
  root.reset();
  subject->stop();
  worker.reset();
  subject.reset();
  QCoreApplication::processEvents();
  std::filesystem::remove_all(data);
  return 0;
}
