/*
 * Judges an address by the text of its scheme and host alone; no name is looked up. The URL
 * functions cut the text into those two parts and pass them to the same checks as the two-part
 * functions, so both forms reach one verdict. address_fault_of makes the choice, and the refusal
 * functions put it into words, with the empty text meaning that the request may go.
 */
#include "services/platform/transport_rules.h"

namespace ov {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t dot = host.find('.', begin);
    const std::string_view part =
        host.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
    // At most three digits keeps value below 1000, so it cannot overflow.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) return parts == 4;
    begin = dot + 1;
  }
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  const std::string name = lowered(host);
  return name == "localhost" || name == "::1" || name == "[::1]" || is_loopback_ipv4(name);
}

address_fault address_fault_of(std::string_view scheme, std::string_view host) {
  const std::string lower = lowered(scheme);
  if (lower == "https") return address_fault::none;
  if (lower == "http") return is_loopback_host(host) ? address_fault::none : address_fault::plain_http;
  return address_fault::not_https;
}

std::string address_refusal(std::string_view scheme, std::string_view host) {
  switch (address_fault_of(scheme, host)) {
    case address_fault::plain_http:
      return "Refused plain http:// to " + std::string(host) +
             ": it would send the sign-in and the files unencrypted; only https:// may leave this computer";
    case address_fault::not_https:
    case address_fault::not_an_address:
      return "Refused the address scheme \"" + std::string(scheme) + "\": only https:// is used";
    case address_fault::none:
      break;
  }
  return {};
}

namespace {

// The scheme and host of a URL written out; false without a scheme.
bool split_url(std::string_view url, std::string_view& scheme, std::string_view& host) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  scheme = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 3);
  // The path goes first, so that an "@" or ":" in it is not taken for part of the host.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  host = rest;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    // The brackets stay on, as is_loopback_host expects, and the colons inside them are not
    // mistaken for the port's.
    host = close == std::string_view::npos ? rest : rest.substr(0, close + 1);
  } else {
    host = rest.substr(0, rest.find(':'));
  }
  return true;
}

}  // namespace

address_fault url_fault(std::string_view url) {
  std::string_view scheme, host;
  if (!split_url(url, scheme, host)) return address_fault::not_an_address;
  return address_fault_of(scheme, host);
}

std::string url_refusal(std::string_view url) {
  std::string_view scheme, host;
  if (!split_url(url, scheme, host)) return "Refused \"" + std::string(url) + "\": not an address";
  return address_refusal(scheme, host);
}

}  // namespace ov
