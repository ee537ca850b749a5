#pragma once

#include <memory>
#include <string>
#include <utility>

#include "model/model/model.h"
#include "model/os/ui_callback.h"
#include "services/kelvo/http_status.h"

namespace ov {

// The callback of a model operation for a screen: called on the model
// thread, it carries the values to the UI thread and hands them to `then`
// there, only while the screen still lives.
template <class Screen, class Then>
auto screen_reply(const std::shared_ptr<UiCallback>& ui, const std::shared_ptr<Screen>& screen, Then then) {
  return [ui, weak = std::weak_ptr<Screen>(screen), then = std::move(then)](auto... values) {
    model::post_to_ui(ui, [weak, then, values...]() mutable {
      if (auto self = weak.lock()) then(*self, std::move(values)...);
    });
  };
}

constexpr const char* not_connected_text = "Not connected to Kelvo";

// What a failed account call shows: the one text for "no account session",
// the screen's own for anything else.
inline std::string account_failure_text(http_status status, const char* otherwise) {
  return status == http_status::kelvo_session ? not_connected_text : otherwise;
}

}  // namespace ov
