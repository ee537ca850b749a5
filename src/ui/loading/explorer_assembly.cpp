/*
 * Builds the explorer in two steps for a screen that has signed in. list_root_folder creates the
 * root folder's viewmodel and starts its listing; the caller keeps the result and, once listed has
 * run, passes it to assemble_explorer. That makes the remaining screens around the same model and
 * view and shows them all.
 */
#include "ui/loading/explorer_assembly.h"

#include <utility>

#include "ui/browser/folder_subviewmodel.h"
#include "ui/forms/generic_form.h"
#include "ui/plan/plan_viewmodel.h"
#include "ui/plan/store_proxy.h"
#include "ui/settings/settings_viewmodel.h"
#include "ui/user/user_viewmodel.h"
#include "ui/view/view.h"

namespace ov {

namespace {

constexpr std::int32_t root_folder_id = 0;

}  // namespace

std::shared_ptr<folder_subviewmodel> list_root_folder(const explorer_parts& parts, std::function<void()> listed) {
  auto root =
      std::make_shared<folder_subviewmodel>(parts.ui, parts.ui_variant, parts.m, parts.diagnostic, root_folder_id);
  root->request_listing(std::move(listed));
  return root;
}

void assemble_explorer(const explorer_parts& parts, const std::shared_ptr<folder_subviewmodel>& root_folder,
                       const std::shared_ptr<GenericForm>& form) {
  auto user = std::make_shared<user_viewmodel>(parts.ui, parts.ui_variant, parts.m, parts.diagnostic, parts.view);
  auto store = std::make_shared<store_proxy>(parts.m, parts.view);
  // The store proxy goes to the plan screen alone; show_explorer is not handed it.
  auto plan = std::make_shared<plan_viewmodel>(parts.ui, parts.ui_variant, parts.m, parts.diagnostic, store);
  auto settings =
      std::make_shared<settings_viewmodel>(parts.ui, parts.ui_variant, parts.m, parts.diagnostic, parts.view);
  parts.view->show_explorer(root_folder, root_folder, std::move(user), std::move(plan), std::move(settings));
  // A null form is allowed and leaves nothing to close.
  if (form) form->close();
}

}  // namespace ov
