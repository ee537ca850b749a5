#include "desktop/net/network_cancellation_token.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ov {

std::shared_ptr<network_cancellation_token> network_cancellation_token::create() {
  return std::make_shared<network_cancellation_token>(private_tag{});
}

network_cancellation_token::~network_cancellation_token() {
  // The last reference may go on any thread; the reply belongs to the UI
  // thread, so it is only scheduled for deletion there.
  if (reply) reply->deleteLater();
}

void network_cancellation_token::cancel() {
  cancelled_.store(true, std::memory_order_release);
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  std::weak_ptr<network_cancellation_token> weak = weak_from_this();
  QMetaObject::invokeMethod(
      app,
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->reply) {
          if (self->reply->isRunning()) self->reply->abort();
          return;
        }
        if (self->withdraw) {
          const std::function<void()> withdraw = std::move(self->withdraw);
          self->withdraw = nullptr;
          withdraw();
        }
      },
      Qt::QueuedConnection);
}

}  // namespace ov
