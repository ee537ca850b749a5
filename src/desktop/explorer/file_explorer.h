#pragma once

#include <memory>

#include "desktop/forms/screen.h"

class QMenuBar;
class QToolBar;
class QVBoxLayout;

namespace ov {

class Diagnostic;
class FolderViewmodel;
class FormViewmodel;

// The screen of a signed-in user. Placeholder until the explorer lands:
// it shows nothing.
class file_explorer : public screen, public std::enable_shared_from_this<file_explorer> {
 public:
  file_explorer(screen_stack* screens, QVBoxLayout* inner_layout, std::shared_ptr<FormViewmodel> root_form,
                std::shared_ptr<FolderViewmodel> root_folder, std::shared_ptr<FormViewmodel> user,
                std::shared_ptr<FormViewmodel> plan, std::shared_ptr<FormViewmodel> settings, QToolBar* toolbar,
                QMenuBar* menu_bar, std::shared_ptr<Diagnostic> diagnostic);

  void show() override;
  void tear_down() override;
  void close() override;
};

}  // namespace ov
