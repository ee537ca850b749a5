#pragma once

#include <string>
#include <string_view>

namespace ov {

// Every request carries a token or a password, so plain HTTP, which sends
// them readable by anyone on the way, is used only to this computer (the
// local service of the tests and of a development set-up); everything else
// must be HTTPS.

// "localhost", 127.x.x.x written as four decimal numbers, or "::1" (also in
// brackets). Letters compare without case.
bool is_loopback_host(std::string_view host);

// Why a request may not go to an address.
enum class address_fault {
  none,
  plain_http,      // http:// to another computer
  not_https,       // any other scheme
  not_an_address,  // no scheme at all
};

address_fault address_fault_of(std::string_view scheme, std::string_view host);
address_fault url_fault(std::string_view url);

// Empty when a request may go to this scheme and host; otherwise why not,
// as a message for the log and the caller.
std::string address_refusal(std::string_view scheme, std::string_view host);

// The same for a URL written out: scheme "://", an optional user part
// ending in "@", the host (IPv6 in brackets) and an optional ":" port.
std::string url_refusal(std::string_view url);

}  // namespace ov
