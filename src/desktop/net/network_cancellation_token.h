#pragma once

#include <QNetworkReply>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

#include "services/platform/cancellation_token.h"

namespace ov {

// The token of one request of the Qt transport. It owns the reply: when the
// last reference goes, the reply is deleted on the UI thread, which stops a
// request still running without any completion.
class network_cancellation_token final : public CancellationToken,
                                         public std::enable_shared_from_this<network_cancellation_token> {
  struct private_tag {};

 public:
  static std::shared_ptr<network_cancellation_token> create();

  explicit network_cancellation_token(private_tag) {}
  network_cancellation_token(const network_cancellation_token&) = delete;
  network_cancellation_token& operator=(const network_cancellation_token&) = delete;
  ~network_cancellation_token() override;

  // Any thread. The abort itself runs on the UI thread; an issued request
  // then completes with status 0, and one still waiting for a connection is
  // taken out of its queue at once (withdraw).
  void cancel() override;

  // True once cancel() has been called; a request not yet issued when it
  // is seen is never sent.
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // Written and read on the UI thread only. Guarded, because the network
  // access manager deletes its replies when it goes first.
  QPointer<QNetworkReply> reply;
  // Set while the request waits in the transport's queue: takes it out and
  // answers it as never sent. Cleared when it is sent. UI thread only.
  std::function<void()> withdraw;

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace ov
