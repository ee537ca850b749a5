#pragma once

#include <memory>

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "desktop/forms/screen.h"

class QAbstractButton;
class QVBoxLayout;

namespace ov {
class dialog;
}

namespace ov::test {

class recording_form_viewmodel;

// A window laid out as the application's main window: screens put their
// widgets into an inner vertical layout (no spacing, no margins) and live on
// a stack of their own. Shown at 500 by 700; at the end every screen left on
// the stack is closed and the deferred deletions run.
class form_window {
 public:
  form_window();
  ~form_window();
  form_window(const form_window&) = delete;
  form_window& operator=(const form_window&) = delete;

  // Finds a widget by object name anywhere in the window.
  template <class T = QWidget>
  T* find(const char* name) const {
    return window.findChild<T*>(QString::fromLatin1(name));
  }

  QWidget window;
  QVBoxLayout* outer_layout;
  QVBoxLayout* inner_layout;
  screen_stack screens;
};

// Clicks a button the way a user does: a press and release delivered to its window.
void click(QAbstractButton* button);

// Opens the form in a dialog over the window, as the program opens its
// dialogs, once the form has been handed to the viewmodel; none when that
// never happens.
QPointer<dialog> open_loaded_dialog(const std::shared_ptr<recording_form_viewmodel>& viewmodel, QWidget* over);

}  // namespace ov::test
