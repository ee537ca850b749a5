#include "desktop/explorer/file_explorer.h"

namespace ov {

file_explorer::file_explorer(screen_stack*, QVBoxLayout*, std::shared_ptr<FormViewmodel>,
                             std::shared_ptr<FolderViewmodel>, std::shared_ptr<FormViewmodel>,
                             std::shared_ptr<FormViewmodel>, std::shared_ptr<FormViewmodel>, QToolBar*, QMenuBar*,
                             std::shared_ptr<Diagnostic>) {}

void file_explorer::show() {}
void file_explorer::tear_down() {}
void file_explorer::close() {}

}  // namespace ov
