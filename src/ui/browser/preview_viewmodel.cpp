/*
 * Has the model find the path of one file, shows it on the view, and then either runs or drops the
 * caller's reply.
 */
#include "ui/browser/preview_viewmodel.h"

#include <utility>

#include "model/model/model.h"
#include "ui/browser/file_opening.h"
#include "ui/browser/ui_bound_work.h"

namespace ov {

preview_viewmodel::preview_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* model,
                                     std::int32_t file_id, std::string file_name, std::shared_ptr<FolderView> view)
    : ui_(std::move(ui)),
      ui_variant_(ui_variant),
      model_(model),
      file_id_(file_id),
      file_name_(std::move(file_name)),
      view_(std::move(view)) {}

void preview_viewmodel::delete_file() { model_->post_delete_selection({}, {file_id_}); }

void preview_viewmodel::show_file(std::function<void()> reply) {
  // Shared because the model's callback must be copyable and the holder is not. If that callback
  // is destroyed uncalled, the holder's destructor still sends the reply to the UI thread.
  auto pending = std::make_shared<ui_bound_work>(ui_, std::move(reply));
  // Weak, so a waiting request does not keep the preview alive.
  std::weak_ptr<preview_viewmodel> weak = weak_from_this();
  model_->post_open_file(file_id_, [weak, pending](FileType kind, std::string path) {
    auto self = weak.lock();
    if (self && self->view_ && show_by_kind(*self->view_, kind, self, self->file_name_, path)) {
      pending->run();
    } else {
      pending->drop();
    }
  });
}

}  // namespace ov
