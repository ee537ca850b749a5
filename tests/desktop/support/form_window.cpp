/*
 * Gives form tests a window already on screen, with a layout to put forms in, and helpers that
 * click a button and open a dialog.
 */
#include "desktop/support/form_window.h"

#include <QAbstractButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "desktop/forms/dialog.h"
#include "desktop/support/run_events.h"
#include "support/ui/recording_form_viewmodel.h"

namespace ov::test {

form_window::form_window() : outer_layout(new QVBoxLayout(&window)), inner_layout(new QVBoxLayout) {
  inner_layout->setSpacing(0);
  inner_layout->setContentsMargins(0, 0, 0, 0);
  outer_layout->addLayout(inner_layout, 0);
  window.resize(500, 700);
  window.show();
  (void)QTest::qWaitForWindowExposed(&window, ov::test::window_exposed_limit_ms);
}

form_window::~form_window() {
  // Emptied first, so code that runs while a screen closes can't change the list being walked.
  auto left = std::move(screens);
  for (auto& s : left) s->close();
  left.clear();
  settle_events();
}

void click(QAbstractButton* button) {
  QWidget* top = button->window();
  // The click goes to the native window at the button's centre, so the window must have been
  // shown.
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, button->mapTo(top, button->rect().center()));
}

QPointer<dialog> open_loaded_dialog(const std::shared_ptr<recording_form_viewmodel>& viewmodel, QWidget* over) {
  QPointer<dialog> opened = open_dialog(viewmodel, nullptr, over);
  // Gives null if the viewmodel's load doesn't come in time.
  if (!run_events_until([&] { return viewmodel->loads_with_handles() > 0; })) return nullptr;
  return opened;
}

}  // namespace ov::test
