#pragma once

#include <QLabel>
#include <QString>
#include <QTest>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/app/app_setup.h"
#include "desktop/model/model_e2e_support.h"
#include "desktop/support/run_events.h"
#include "desktop/support/window_driver.h"
#include "desktop/view/view.h"
#include "ui/browser/folder_subviewmodel.h"
#include "ui/loading/explorer_assembly.h"

namespace ov::test {

// The explorer's tree as the window shows it; none before it is assembled.
inline QTreeView* explorer_tree(const QWidget& window) { return shown<QTreeView>(&window, QStringLiteral("view")); }

// The message line under the explorer while it is shown, and its text as a
// person reads it (empty while it is hidden).
inline const QLabel* explorer_message_line(const QWidget& window) {
  return shown<QLabel>(&window, QStringLiteral("message"));
}
inline std::string explorer_message(const QWidget& window) {
  const QLabel* line = explorer_message_line(window);
  return line ? read_text(*line).toStdString() : std::string();
}

// Shows the window with the program's style sheet, and the explorer in it
// over a model that has signed in, as the signed-in screen hands it on: the
// root folder's rows first, then the screens around them. The root folder's
// viewmodel is kept in root until close_explorer lets it go.
inline void show_explorer_on_root(QWidget& window, desktop_model& app, const std::shared_ptr<ov::view>& screens,
                                  std::shared_ptr<folder_subviewmodel>& root) {
  window.setStyleSheet(application_style_sheet());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, window_exposed_limit_ms));
  const explorer_parts parts{app.ui, 0, app.subject.get(), app.os.get(), screens};
  bool listed = false;
  root = list_root_folder(parts, [&listed] { listed = true; });
  ASSERT_TRUE(eventually("the root folder's rows", [&] { return listed; }));
  assemble_explorer(parts, root, nullptr);
  ASSERT_TRUE(eventually("the explorer's tree", [&window] { return explorer_tree(window) != nullptr; }));
}

// Closes what show_explorer_on_root opened, in the program's order: the
// screens and their viewmodels hold each other, so they are closed while
// the model still runs, and the model goes last.
inline void close_explorer(std::shared_ptr<ov::view>& screens, std::shared_ptr<folder_subviewmodel>& root,
                           std::unique_ptr<desktop_model>& app) {
  screens->close_screens();
  root.reset();
  screens.reset();
  settle_events();
  app.reset();
  settle_events();
}

}  // namespace ov::test
