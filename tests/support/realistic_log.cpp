/*
 * Fills a model's log with made-up messages drawn from a fixed-seed number generator until a byte
 * budget is nearly used up. The filling loop asks for one message at a time; a random draw picks
 * its kind, and small helpers supply names, ids, headers and listing pages for the trace functions
 * to format. One generator passes by reference through all of them, so adding or dropping a single
 * draw changes the messages that come after it.
 */
#include "support/realistic_log.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "model/logging/log_entries.h"
#include "model/model/model.h"
#include "model/platform/log_book.h"

namespace ov::test {

namespace {

const char* const storage = "https://storage.kelvo.example/v1/AUTH_4f2a9c/ann@example.com";

// Drawn with next(6) in fill_log, so a change in the number of entries needs the same change
// there.
const char* const screens[] = {
    "src/ui/browser/folder_subviewmodel",      "src/ui/settings/settings_viewmodel", "src/ui/user/user_viewmodel",
    "src/ui/dialogs/rename_file_subviewmodel", "src/ui/settings/about_viewmodel",    "src/ui/signin_viewmodel",
};

// object_name draws from these with next(6); the bound and the number of entries must stay equal.
const char* const folders[] = {"Photos", "Photos/2019", "Documents", "Documents/Notes", "Archive", "Music/Live"};

// A small generator of its own, so that every run logs the same text.
class sequence {
 public:
  // Gives a number from 0 to below - 1. below is a divisor here and must not be zero.
  std::uint32_t next(std::uint32_t below) {
    // The product wraps modulo 2^64, which is defined for unsigned arithmetic and is part of the
    // generator.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat soonest, so the shift by 33 keeps the upper 31 bits,
    // which also fit the 32-bit result.
    return static_cast<std::uint32_t>(state >> 33) % below;
  }

 private:
  std::uint64_t state = 43;
};

std::string hex(sequence& random, int digits) {
  static const char alphabet[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < digits; ++i) out += alphabet[random.next(16)];
  return out;
}

std::string object_name(sequence& random) {
  // The number runs from 1000 to 9999 and so has four digits without padding: a draw of 3821 in
  // the second folder gives "Photos/2019/IMG_4821.jpg".
  return std::string(folders[random.next(6)]) + "/IMG_" + std::to_string(1000 + random.next(9000)) + ".jpg";
}

// The length is whatever text the caller passes and is not worked out from a body. One id serves
// both id headers, as the two name the same reply.
std::vector<Header> reply_headers(sequence& random, const std::string& length) {
  const std::string id = "tx" + hex(random, 21) + "-00" + hex(random, 8);
  return {{"Content-Type", "text/html; charset=UTF-8"},
          {"Content-Length", length},
          {"X-Trans-Id", id},
          {"X-Openstack-Request-Id", id},
          {"Date", "Wed, 16 Dec 2026 15:49:33 GMT"},
          {"Connection", "keep-alive"}};
}

// A page of the JSON listing, as long as the trace shows one at most.
std::string listing_page(sequence& random) {
  std::string page = "[";
  // The size is tested before an object is added, so the last one may run past the mark but is
  // never cut in half here.
  while (page.size() < trace_body_limit + 600) {
    // A size of 1 means the page holds just its opening bracket, so the first object gets no
    // comma.
    if (page.size() > 1) page += ",";
    page += "{\"hash\": \"" + hex(random, 32) +
            "\", \"last_modified\": \"2026-12-16T15:49:" + std::to_string(10 + random.next(50)) +
            ".318820\", \"bytes\": " + std::to_string(random.next(5000000)) + ", \"name\": \"" + object_name(random) +
            "\", \"content_type\": \"image/jpeg\"}";
  }
  return page + "]";
}

std::string entry(sequence& random, log_time now) {
  const std::vector<Header> token = {{"X-Auth-Token", "[masked]"}};
  // Ten equal draws set the mix: three in ten are "onload", two are downloads, and a listing, an
  // upload, a sign-in, a refused rename and a delete have one each.
  switch (random.next(10)) {
    case 0:
    case 1:
    case 2:
      return "onload";
    case 3: {
      const std::string url = std::string(storage) + "?format=json&limit=10000&marker=" + object_name(random);
      // The request and its reply are joined into one message, so the log takes both or neither.
      return request_trace(now, http_method::get, url, token, "") +
             reply_trace(now, 200, reply_headers(random, "48213"), listing_page(random));
    }
    case 4:
    case 5: {
      const std::string name = object_name(random);
      return download_trace(now, std::string(storage) + "/" + name,
                            "/home/ann/.local/share/orvak/kelvo/cache/content/" + hex(random, 32) + ".JPG",
                            random.next(5000000), hex(random, 32), token) +
             transfer_reply_trace(now, 200, reply_headers(random, "2314512"), random.next(5000000));
    }
    case 6: {
      const std::string name = object_name(random);
      return upload_trace(now, http_method::put, std::string(storage) + "/" + name, "/home/ann/Pictures/" + name,
                          token) +
             transfer_reply_trace(now, 201, reply_headers(random, "0"), random.next(5000000));
    }
    case 7:
      return request_trace(now, http_method::post, "https://identity.kelvo.example/v2.0/tokens",
                           {{"Content-Type", "application/json"}},
                           "{\"auth\":{\"tenantName\":\"Storage\",\"passwordCredentials\":{\"username\":\"ann@example."
                           "com\",\"password\":\"[masked]\"}}}") +
             reply_trace(now, 200, reply_headers(random, "1873"), "{\"access\":{\"token\":{\"id\":\"[masked]\"}}}");
    case 8: {
      // A rename refused for its length: one word of two thousand letters.
      const std::string url = std::string(storage) + "/Documents/" + std::string(2000, 'n') + ".txt";
      return request_trace(now, http_method::put, url,
                           {{"X-Auth-Token", "[masked]"},
                            {"Content-Length", "0"},
                            {"X-Copy-From", "ann@example.com/Documents/welcome.txt"}},
                           "") +
             reply_trace(now, 400, reply_headers(random, "43"), "Object name length of 2046 longer than 1024");
    }
    default:
      return "delete " + object_name(random) + " 204";
  }
}

}  // namespace

void fill_log(model& m, std::size_t bytes) {
  bytes = std::min(bytes, log_book::log_budget);
  sequence random;
  // What an entry adds beyond its message at most: the time of day, the
  // source line and file, and the blank line after it.
  constexpr std::size_t first_line = 96;
  // Looked at exactly this close to the end; estimated before.
  constexpr std::size_t near = 64 * 1024;
  // Text already in the log counts towards the budget.
  std::size_t held = m.platform.log_text().size();
  // Misses add up over the whole run and are not reset by a message that fits. This ends the loop:
  // after 100 rejected messages, what is left is taken as too small.
  for (int misses = 0; misses < 100;) {
    const std::string message = entry(random, log_clock_now());
    if (held + message.size() + first_line > bytes) {
      // Too long for what is left; a shorter one may still fit.
      ++misses;
      continue;
    }
    m.log(100 + static_cast<int>(random.next(400)), screens[random.next(6)], message);
    // Adding the upper bound keeps the estimate from falling below the true size, but the excess
    // grows with each entry.
    held += message.size() + first_line;
    // Reading the real size takes the whole log text, so it is done just in the last 64 KiB. It
    // removes the excess: if 1000 entries each took 50 bytes less than allowed for, 50000 bytes
    // become free again. Adding near to held, rather than subtracting it from bytes, avoids
    // unsigned wraparound for small budgets.
    if (held + near >= bytes) held = m.platform.log_text().size();
  }
}

}  // namespace ov::test
