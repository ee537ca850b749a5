#pragma once

namespace ov {

// The method code handed to the platform. Other values can arrive from
// callers; the transport decides what they mean.
enum class http_method : int {
  get = 0,
  post = 1,
  put = 2,
  patch = 3,
  delete_ = 4,
  options = 5,
  head = 6,
};

}  // namespace ov
