#pragma once

#include <string_view>

namespace ov::openstack {

// Seconds since 1970-01-01 00:00 UTC of an identity service's time stamp,
// "2026-12-17T20:16:05Z" (fractions of a second and the "Z" optional, UTC
// assumed), or -1 when the text is no such time.
long long iso_utc_seconds(std::string_view text);

// The same for an HTTP date, "Thu, 17 Dec 2026 20:16:05 GMT"; -1 when it is
// none.
long long http_date_seconds(std::string_view text);

// What is left of a token's life, in seconds, as the identity service's
// reply tells it: its expiry less the time of the reply (the Date header,
// else the token's issue time); -1 when they do not tell.
long long token_seconds_left(std::string_view expires, std::string_view reply_date, std::string_view issued_at);

}  // namespace ov::openstack
