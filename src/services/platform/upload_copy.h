#pragma once

#include <string>

namespace ov {

// Where an upload leaves a copy of the bytes it sent, made from the very
// blocks that went out: the path made of `prefix`, the 32 lowercase
// hexadecimal digits of their MD5 and `suffix`. It is put there only when the
// store's tag names exactly those bytes and the file did not change while it
// was read; the upload then completes with upload_copied_status. An empty
// prefix asks for no copy.
struct upload_copy {
  std::string prefix;
  std::string suffix;
};

// The status of an upload the store took whose copy (upload_copy) is in place.
constexpr int upload_copied_status = 299;

}  // namespace ov
