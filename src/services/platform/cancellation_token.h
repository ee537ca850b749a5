#pragma once

namespace ov {

// Returned by every HTTP operation. Holding it keeps the request alive;
// releasing the last reference abandons the request without a completion.
class CancellationToken {
 public:
  virtual ~CancellationToken() = default;
  virtual void cancel() = 0;
};

}  // namespace ov
