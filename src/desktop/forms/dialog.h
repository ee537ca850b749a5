#pragma once

#include <memory>

#include <QDialog>
#include <QPointer>

#include "desktop/forms/generic_dialog.h"
#include "ui/forms/form_viewmodel.h"

class QVBoxLayout;

namespace ov {

// A separate window showing one viewmodel's form, opened from another
// screen (the opener). However it closes (its close button, Escape, or the
// viewmodel's close), the opener's onload is called with two empty handles
// 10 ms later, and the window then deletes itself: hold it in a QPointer.
// A window still open when the application quits is deleted then.
// It has no parent, but opens centred over the window of `near` (the
// program's main window) and stays on that window's screen; so do the
// dialogs it opens in turn. Without `near` the window system places it.
class dialog final : public QDialog, public generic_dialog_container {
  Q_OBJECT

 public:
  dialog(std::shared_ptr<FormViewmodel> viewmodel, std::shared_ptr<FormViewmodel> opener, QWidget* near = nullptr);
  ~dialog() override;

  void replace_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  // Opens a nested dialog whose opener is this dialog's viewmodel.
  void push_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  void close() override;

  void reject() override;

 private:
  std::shared_ptr<FormViewmodel> viewmodel_;
  std::shared_ptr<FormViewmodel> opener_;
  QVBoxLayout* layout_;
  std::shared_ptr<generic_dialog> form_;
  QPointer<QWidget> near_;
  bool closed_ = false;
};

// Creates the dialog, makes it modal and shows it without waiting for it.
dialog* open_dialog(std::shared_ptr<FormViewmodel> viewmodel, std::shared_ptr<FormViewmodel> opener,
                    QWidget* near = nullptr);

}  // namespace ov
