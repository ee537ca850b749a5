#pragma once

#include <string_view>

namespace ov {

// A request cancelled while it still waited in the transport for a
// connection never left this computer: whatever it asked for, the store is
// as it was. The transport answers such a request with status 0, no headers
// and this text as the body, so that a caller can tell it from a request
// that was sent and then cut off, which may have reached the store.
inline constexpr std::string_view unsent_request_text = "Cancelled before it was sent";

// The status the storage session hands on for such a request; no HTTP
// status is negative.
inline constexpr int unsent_status = -1;

// Whether a transport's answer is that of a request never sent.
inline bool is_unsent_answer(int status, std::string_view body) { return status == 0 && body == unsent_request_text; }

}  // namespace ov
