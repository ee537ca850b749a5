// Figures of the log screen ("View Log"), opened as a dialog over the main
// window in the program's style sheet and font, over the real log viewmodel
// and the model's log (offscreen unless a display is chosen). The log is
// filled with lines as a long session of the client writes them. Prints one
// figure per line: name, value, unit; each the median of the rounds, the
// rounds of both sizes taken in turn.
//
// viewlog_open_4mib_ms: from the screen's onload to the first paint of the
//   log's text, with the log at its bound of 4 MiB.
// viewlog_open_4kib_ms: the same with a log of 4 KiB, in the same run.
// viewlog_whole_4mib_ms: from the onload until the whole 4 MiB log is in the
//   view (its start is shown at once, the rest follows in pieces).
// viewlog_ui_stall_4mib_ms: the longest a task posted to the UI thread
//   waited meanwhile, from the click on "View Log" until the whole log is in.
//
// KELVO_BENCH_ROUNDS sets the number of rounds (default 5);
// KELVO_BENCH_SMOKE=1 runs one round of each.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "desktop/app/app_setup.h"
#include "desktop/forms/dialog.h"
#include "desktop/forms/text_view.h"
#include "desktop/os/jump_ui.h"
#include "desktop/os/qt_os_io.h"
#include "desktop/os/qt_worker.h"
#include "desktop/view/view.h"
#include "model/model/model.h"
#include "model/platform/log_book.h"
#include "support/forwarding_os_io.h"
#include "support/realistic_log.h"
#include "ui/settings/viewlog_viewmodel.h"

namespace {

void figure(const char* name, double value, const char* unit) {
  std::printf("%s %.4g %s\n", name, value, unit);
  std::fflush(stdout);
}

// The log's lines stay out of the debug output: megabytes of them on
// standard error would be measured too.
class quiet_os_io final : public ov::test::forwarding_os_io {
 public:
  using forwarding_os_io::forwarding_os_io;
  void log(int, int, std::string, std::string) override {}
  void log_lines(int, int, std::string, const std::vector<std::string>&) override {}
};

// The log screen's viewmodel, noting when its onload starts.
class timed_screen final : public ov::FormViewmodel {
 public:
  explicit timed_screen(std::shared_ptr<ov::FormViewmodel> inner) : inner_(std::move(inner)) {}
  void on_action(std::int32_t id) override { inner_->on_action(id); }
  std::vector<ov::form_element> make_form() override { return inner_->make_form(); }
  void onload(std::shared_ptr<ov::FormView> host, std::shared_ptr<ov::GenericForm> form) override {
    const bool shown = host || form;
    if (shown) since_onload.start();
    inner_->onload(std::move(host), std::move(form));
    loaded = loaded || shown;
  }
  bool is_progress_screen() const override { return false; }
  bool is_top_level() const override { return false; }

  QElapsedTimer since_onload;
  bool loaded = false;

 private:
  std::shared_ptr<ov::FormViewmodel> inner_;
};

// The first paint of the log's text, or of anything inside it, once the
// screen's onload has run.
class first_paint final : public QObject {
 public:
  explicit first_paint(timed_screen& screen) : screen_(screen) { qApp->installEventFilter(this); }
  ~first_paint() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || elapsed_ns >= 0 || !screen_.loaded) return false;
    for (auto* widget = qobject_cast<QWidget*>(watched); widget; widget = widget->parentWidget()) {
      if (widget->objectName() == QLatin1String("el_2")) {
        elapsed_ns = screen_.since_onload.nsecsElapsed();
        break;
      }
    }
    return false;
  }

  qint64 elapsed_ns = -1;

 private:
  timed_screen& screen_;
};

bool run_until(const std::function<bool()>& done, int limit_ms = 600000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// Posts a task to the UI thread every 5 ms and keeps the longest a task
// waited to run, or the longest between two posts: a UI thread held by one
// piece of work posts nothing meanwhile.
class ui_probe {
 public:
  ui_probe() {
    clock_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      const qint64 posted = clock_.nsecsElapsed();
      if (last_post_ >= 0) longest_ns = std::max(longest_ns, posted - last_post_);
      last_post_ = posted;
      QMetaObject::invokeMethod(
          &timer_, [this, posted] { longest_ns = std::max(longest_ns, clock_.nsecsElapsed() - posted); },
          Qt::QueuedConnection);
    });
    timer_.start(5);
  }

  qint64 longest_ns = 0;

 private:
  QElapsedTimer clock_;
  QTimer timer_;
  qint64 last_post_ = -1;
};

// What one opening of the log screen took, in milliseconds.
struct opening {
  double first_paint = 0;
  double whole = 0;
  double stall = 0;
};

// One model whose log holds about `bytes`, with the program's main window
// and view around it.
struct session {
  session(QApplication& app, const std::filesystem::path& data, std::size_t bytes)
      : os((std::filesystem::create_directories(data),
            std::make_shared<quiet_os_io>(std::make_shared<ov::qt_os_io>(&app, data.string())))),
        subject(std::make_unique<ov::model>(worker, data.string(), os, ui, true)) {
    ov::test::fill_log(*subject, bytes);
    window.setStyleSheet(ov::application_style_sheet());
    window.resize(1200, 700);
    window.show();
    shell = std::make_shared<ov::view>(&window, nullptr);
  }
  ~session() {
    shell.reset();
    subject->stop();
    worker.reset();
    subject.reset();
  }

  // Opens the log screen over the window, as "View Log" does.
  opening open_log() {
    auto screen = std::make_shared<timed_screen>(std::make_shared<ov::viewlog_viewmodel>(ui, 0, subject.get(), shell));
    first_paint painted(*screen);
    const ui_probe probe;
    QPointer<ov::dialog> log = ov::open_dialog(screen, nullptr, &window);
    if (!run_until([&] { return painted.elapsed_ns >= 0; })) throw std::runtime_error("the log was never painted");
    opening took;
    took.first_paint = static_cast<double>(painted.elapsed_ns) / 1e6;
    QPointer<ov::text_view> text = log ? log->findChild<ov::text_view*>(QStringLiteral("el_2")) : nullptr;
    if (!run_until([&] { return text && !text->loading(); })) throw std::runtime_error("the log never came in whole");
    took.whole = static_cast<double>(screen->since_onload.nsecsElapsed()) / 1e6;
    took.stall = static_cast<double>(probe.longest_ns) / 1e6;
    if (text->document()->characterCount() < static_cast<int>(subject->platform.log_text().size()))
      throw std::runtime_error("the log is not shown whole");
    if (log) log->close();
    run_until([&] { return !log; }, 5000);
    return took;
  }

  std::shared_ptr<jump_ui> ui = std::make_shared<jump_ui>();
  std::shared_ptr<ov::qt_worker> worker = std::make_shared<ov::qt_worker>();
  std::shared_ptr<quiet_os_io> os;
  std::unique_ptr<ov::model> subject;
  QMainWindow window;
  std::shared_ptr<ov::view> shell;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  ov::register_resources();
  QApplication app(argc, argv);
  ov::prepare_application(app);
  return bench::run_main("viewlog_bench", [&] {
    const char* smoke = std::getenv("KELVO_BENCH_SMOKE");
    const int rounds = smoke && std::strcmp(smoke, "1") == 0 ? 1 : bench::rounds(5);
    const std::filesystem::path data = std::filesystem::path(bench::scratch_base()) / "viewlog-bench";
    std::filesystem::remove_all(data);

    std::vector<double> full_ms;
    std::vector<double> whole_ms;
    std::vector<double> stall_ms;
    std::vector<double> small_ms;
    {
      session full(app, data / "full", ov::log_book::log_budget);
      session small(app, data / "small", 4096);
      for (int round = 0; round < rounds; ++round) {
        small_ms.push_back(small.open_log().first_paint);
        const opening took = full.open_log();
        full_ms.push_back(took.first_paint);
        whole_ms.push_back(took.whole);
        stall_ms.push_back(took.stall);
      }
    }
    figure("viewlog_open_4mib_ms", bench::median(full_ms), "ms");
    figure("viewlog_open_4kib_ms", bench::median(small_ms), "ms");
    figure("viewlog_whole_4mib_ms", bench::median(whole_ms), "ms");
    figure("viewlog_ui_stall_4mib_ms", bench::median(stall_ms), "ms");
    QCoreApplication::processEvents();
    std::filesystem::remove_all(data);
    return 0;
  });
}
