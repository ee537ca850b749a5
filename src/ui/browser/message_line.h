#pragma once

#include <memory>
#include <string>

#include "model/model/model.h"
#include "model/os/ui_callback.h"
#include "ui/forms/generic_form.h"

namespace ov {

// Shows the text on the form's message line, on the UI thread; nothing when
// the text is empty, or when the form has gone by then. Any thread.
void show_on_message_line(const std::shared_ptr<UiCallback>& ui, std::weak_ptr<GenericForm> form, std::string text);

// A model reply that puts on the form's message line the sentence, under
// `lead`, about the files a delete, rename, download or upload left as they
// were;
// an action that did everything leaves the line as it is. The form is held
// weakly: it is the explorer's, which outlives the folder that asked.
model::report_reply failures_to_message_line(std::shared_ptr<UiCallback> ui, std::weak_ptr<GenericForm> form,
                                             std::string lead);

}  // namespace ov
