/*
 * Brings a message from any thread to the form by posting it to the UI thread, and wraps that step
 * as a model reply which makes its sentence from the report.
 */
#include "ui/browser/message_line.h"

#include <utility>

#include "model/os/results.h"
#include "ui/browser/failure_message.h"

namespace ov {

void show_on_message_line(const std::shared_ptr<UiCallback>& ui, std::weak_ptr<GenericForm> form, std::string text) {
  if (text.empty() || !ui) return;
  ui->post(std::make_shared<lambda_void_result>([form = std::move(form), text = std::move(text)] {
    // Locked only when the posted work runs, as the form may go in between; the lock then holds it
    // through the call.
    if (const auto shown = form.lock()) shown->show_message(text);
  }));
}

model::report_reply failures_to_message_line(std::shared_ptr<UiCallback> ui, std::weak_ptr<GenericForm> form,
                                             std::string lead) {
  return [ui = std::move(ui), form = std::move(form), lead = std::move(lead)](const action_report& report) {
    show_on_message_line(ui, form, failure_message(lead, report));
  };
}

}  // namespace ov
