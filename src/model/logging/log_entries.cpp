/*
 * Builds log text in memory and returns it; writing it anywhere is left to the caller. Small
 * helpers append lines, headers and bodies to a string, and each public function fixes the order
 * of its parts. Request, upload and download traces end right after their last part, while the
 * reply traces add a blank line, so a reply appended to its request closes the pair as one block.
 */
#include "model/logging/log_entries.h"

#include <cstdio>

#include "model/logging/http_method_name.h"

namespace ov {

namespace {

void add_line(std::string& out, const std::string& text) {
  out += text;
  out += '\n';
}

void add_headers(std::string& out, const std::vector<Header>& headers) {
  for (const auto& header : headers) {
    out += header.name;
    out += ": ";
    add_line(out, header.value);
  }
}

// A long body is cut to its first bytes (never inside a UTF-8 sequence),
// followed by how much was left out: listing pages alone would fill the log.
void add_body(std::string& out, const std::string& body) {
  // An empty body leaves no markers at all, so "<<" in a trace means that there was content.
  if (body.empty()) return;
  add_line(out, "<<");
  if (body.size() <= trace_body_limit) {
    add_line(out, body);
  } else {
    // UTF-8 continuation bytes have 10 as their top bits, so the cut moves back until the first
    // dropped byte starts a character. If a three-byte character starts at limit - 2, kept ends as
    // limit - 2 and the whole character is left out. Reading body[kept] is in range because the
    // body is longer than the limit.
    std::size_t kept = trace_body_limit;
    while (kept > 0 && (static_cast<unsigned char>(body[kept]) & 0xC0) == 0x80) --kept;
    add_line(out, body.substr(0, kept));
    // Counts bytes, not characters, and includes those given up by moving the cut back.
    add_line(out, "[" + std::to_string(body.size() - kept) + " more bytes left out]");
  }
  add_line(out, ">>");
}

std::string source_line(log_time time, int line, const std::string& file) {
  return log_time_of_day(time) + " " + std::to_string(line) + " " + file + "\n";
}

const char* state_name(transaction_state state) {
  switch (state) {
    case transaction_state::error:
      return "error";
    case transaction_state::busy:
      return "busy";
    case transaction_state::purchased:
      return "purchased";
    case transaction_state::restored:
      return "restored";
    case transaction_state::verify_kelvo:
      return "verify_kelvo";
  }
  // Catches values outside the listed states, so the caller always gets a valid string to build
  // on.
  return "UNKNOWN";
}

}  // namespace

std::string log_entry(log_time time, int line, const std::string& file, const std::string& message) {
  auto out = source_line(time, line, file);
  out += message;
  // The first newline ends the message and the second leaves a blank line before the next entry.
  out += "\n\n";
  return out;
}

std::string lines_entry(log_time time, int line, const std::string& file, const std::vector<std::string>& lines) {
  auto out = source_line(time, line, file);
  for (const auto& text : lines) add_line(out, text);
  // Each line has already been ended by add_line, so this leaves two blank lines, one more than
  // log_entry does.
  out += "\n\n";
  return out;
}

std::string request_trace(log_time sent, http_method method, const std::string& url, const std::vector<Header>& headers,
                          const std::string& body) {
  std::string out;
  add_line(out, log_timestamp(sent));
  add_line(out, std::string(http_method_name(method)) + " " + url);
  add_headers(out, headers);
  add_body(out, body);
  return out;
}

std::string reply_trace(log_time arrived, int status, const std::vector<Header>& headers, const std::string& body) {
  std::string out;
  add_line(out, log_timestamp(arrived));
  add_line(out, std::to_string(status));
  add_headers(out, headers);
  add_body(out, body);
  // The blank line marks the end of the exchange; request_trace adds none.
  out += '\n';
  return out;
}

std::string upload_trace(log_time sent, http_method method, const std::string& url, const std::string& path,
                         const std::vector<Header>& headers) {
  std::string out;
  add_line(out, log_timestamp(sent));
  add_line(out, std::string(http_method_name(method)) + " " + url);
  // The local path stands where request_trace would put the body, so file contents do not enter
  // the log.
  add_line(out, "path: " + path);
  add_headers(out, headers);
  return out;
}

std::string download_trace(log_time sent, const std::string& url, const std::string& path,
                           unsigned long long expected_size, const std::string& md5,
                           const std::vector<Header>& headers) {
  std::string out;
  add_line(out, log_timestamp(sent));
  add_line(out, "url: " + url);
  add_line(out, "path: " + path);
  add_line(out, "size: " + std::to_string(expected_size));
  add_line(out, "md5: " + md5);
  add_headers(out, headers);
  return out;
}

std::string transfer_reply_trace(log_time arrived, int status, const std::vector<Header>& headers, long long count) {
  std::string out;
  add_line(out, log_timestamp(arrived));
  add_line(out, std::to_string(status));
  add_headers(out, headers);
  // The count is signed and printed as given, so a negative value would show with its sign.
  add_line(out, "content length: " + std::to_string(count));
  out += '\n';
  return out;
}

std::string products_entry(log_time time, const std::vector<store_product>& products) {
  std::string out;
  add_line(out, log_timestamp(time));
  add_line(out, "Products");
  for (const auto& product : products) {
    char price[64];
    // "%f" gives six decimals, so 1.5 is logged as 1.500000. snprintf cuts the text to the buffer,
    // ending it with a null, rather than writing past it.
    std::snprintf(price, sizeof price, "%f", static_cast<double>(product.price));
    add_line(out, "id: " + product.id);
    add_line(out, "title: " + product.title);
    add_line(out, "description: " + product.description);
    add_line(out, std::string("price: ") + price);
    add_line(out, "formatted price: " + product.formatted_price);
  }
  out += '\n';
  return out;
}

std::string transactions_entry(log_time time, const std::map<std::string, store_transaction>& transactions) {
  std::string out;
  add_line(out, log_timestamp(time));
  add_line(out, "Transactions");
  // A std::map is walked in ascending key order, so the lines are sorted by product id.
  for (const auto& [product_id, transaction] : transactions) {
    add_line(out, product_id + " " + transaction_text(transaction));
  }
  out += '\n';
  return out;
}

std::string transaction_text(const store_transaction& transaction) {
  std::string text = state_name(transaction.state);
  // The space is added only with a message, so a bare state such as "busy" has no trailing blank.
  if (!transaction.message.empty()) text += " " + transaction.message;
  return text;
}

}  // namespace ov
