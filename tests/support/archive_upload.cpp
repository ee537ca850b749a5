/*
 * Stores many objects with one request by packing them into a tar archive in memory and sending it
 * with PUT for the server to extract. The server's JSON report is scanned into an
 * extraction_report, which decides both whether to try again and which objects the next archive
 * holds. Results travel as strings: empty means that everything was stored, other text describes
 * the failure. Several archives can be sent at once, each from its own thread.
 */
#include "support/archive_upload.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "services/json/json_hooks.h"
#include "services/json/json_scan.h"
#include "services/json/json_scanner.h"
#include "services/text/json_unescape.h"
#include "services/text/percent_encode.h"
#include "support/http_client.h"
#include "support/setup_retry.h"

namespace ov {
namespace test {

namespace {

// Writes a 512-byte ustar header, the content and zero padding. The name goes into the 100-byte
// name field alone, so it has to fit there.
void append_tar_entry(std::string& tar, const std::string& name, const std::string& content) {
  std::string header(512, '\0');
  // Replaces as many bytes as it writes, so the header stays 512 long and the rest of a field
  // keeps its zeros.
  auto field = [&header](std::size_t at, std::size_t width, const std::string& value) {
    header.replace(at, std::min(width, value.size()), value.substr(0, width));
  };
  // Fills from the right and keeps leading zeros: 10 in 7 digits is 0000012.
  auto octal = [](unsigned long long value, int digits) {
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 3)
      out[static_cast<std::size_t>(i)] = static_cast<char>('0' + (value & 7));
    return out;
  };
  field(0, 100, name);
  field(100, 8, octal(0644, 7));
  field(108, 8, octal(0, 7));
  field(116, 8, octal(0, 7));
  field(124, 12, octal(content.size(), 11));
  field(136, 12, octal(0, 11));
  // The checksum is defined over the header with its own field read as spaces, so they must be in
  // place before the sum is taken.
  header.replace(148, 8, std::string(8, ' '));
  header[156] = '0';
  // The count of 6 takes in the literal's closing NUL, which is part of the magic.
  field(257, 6, std::string("ustar", 6));
  field(263, 2, "00");
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  field(148, 7, octal(sum, 6) + std::string(1, '\0'));
  tar += header;
  tar += content;
  // The outer modulo keeps full blocks from gaining another: 5 bytes get 507 of padding, 512 get
  // none.
  tar.append((512 - content.size() % 512) % 512, '\0');
}

// The top-level members of the report; Errors is an array of
// [path, status] pairs.
class report_reader final : public json_hooks {
 public:
  report_reader(const char* text, extraction_report& out) : text_(text), out_(out) {}

  void on_object_enter() override { ++depth_; }
  void on_object_exit() override { --depth_; }
  // Depth 1 is the report object, 2 the Errors array and 3 one pair, so a new error starts only at
  // depth 3.
  void on_array_enter() override {
    ++depth_;
    if (in_errors() && depth_ == 3) out_.errors.emplace_back();
  }
  void on_array_exit() override {
    --depth_;
    if (depth_ == 1) key_.clear();
  }
  void on_key(json_span key) override {
    if (depth_ == 1) key_ = json_span_text(text_, key);
  }
  void on_string(json_span value) override {
    const std::string text = json_unescape(json_span_text(text_, value));
    if (depth_ == 1 && key_ == "Response Status") {
      out_.response_status = text;
    } else if (in_errors() && depth_ == 3 && !out_.errors.empty()) {
      // The first string of a pair fills the empty path and the next one the status.
      auto& pair = out_.errors.back();
      (pair.first.empty() ? pair.first : pair.second) = text;
    }
  }
  void on_number(json_span value) override {
    if (depth_ == 1 && key_ == "Number Files Created") {
      out_.created = static_cast<std::size_t>(std::strtoull(json_span_text(text_, value).c_str(), nullptr, 10));
    }
  }

 private:
  bool in_errors() const { return key_ == "Errors"; }

  const char* text_;
  extraction_report& out_;
  int depth_ = 0;
  std::string key_;
};

// Parsing stops at the first non-digit, so "503 Busy" gives 503; text without a leading number
// gives 0.
int status_code(const std::string& status_line) { return std::atoi(status_line.c_str()); }

// True for an empty list too, so the caller handles a report without errors first.
bool all_busy(const extraction_report& report) {
  return std::all_of(report.errors.begin(), report.errors.end(),
                     [](const auto& e) { return setup_retry::busy(status_code(e.second)); });
}

// The container's name, decoded, from the last segment of its URL.
std::string container_of(const std::string& container_url) {
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, which takes the whole text.
  return percent_decode(container_url.substr(container_url.rfind('/') + 1));
}

// What still has to be stored after this reply. Only the objects reported
// failed when the report accounts for every object sent; everything
// otherwise.
std::vector<archive_entry> still_to_store(const std::vector<archive_entry>& sent, const extraction_report& report,
                                          const std::string& container) {
  std::vector<archive_entry> failed;
  for (const auto& error : report.errors) {
    const std::string path = percent_decode(error.first);
    const auto found = std::find_if(sent.begin(), sent.end(),
                                    [&](const archive_entry& e) { return path == container + "/" + e.first; });
    if (found == sent.end()) return sent;
    failed.push_back(*found);
  }
  // With 10 sent, 7 created and 3 failed, only the 3 go again; with 7 and 2, one is unaccounted
  // for and all 10 do.
  if (report.created + failed.size() != sent.size()) return sent;
  return failed;
}

}  // namespace

std::string tar_archive(const std::vector<archive_entry>& entries) {
  std::string tar;
  for (const auto& [name, content] : entries) append_tar_entry(tar, name, content);
  // Two zero blocks mark the end of a tar archive.
  tar.append(1024, '\0');
  return tar;
}

extraction_report extraction_report::of(const std::string& body) {
  extraction_report report;
  report_reader reader(body.c_str(), report);
  const std::uint32_t end = json_scanner::read(body, reader);
  // A report without a Response Status counts as unread, even if its JSON is sound.
  report.read = end != json_not_value && end != json_syntax_error && !report.response_status.empty();
  return report;
}

std::string upload_archive(const std::string& container_url, const std::string& token,
                           const std::vector<archive_entry>& objects) {
  if (objects.empty()) return {};
  const std::string container = container_of(container_url);
  std::vector<archive_entry> remaining = objects;
  bool sent_before = false;
  http_client::reply last;
  // The list is narrowed at the start of the next attempt, not after a reply. So once the retries
  // end, remaining is still what the last archive held, and the final check can compare the
  // created count with it.
  auto attempt = [&] {
    if (sent_before && last.status == 200)
      remaining = still_to_store(remaining, extraction_report::of(last.body), container);
    sent_before = true;
    last = http_client::send("PUT", container_url + "?extract-archive=tar",
                             {{"X-Auth-Token", token}, {"Accept", "application/json"}}, tar_archive(remaining));
    return last;
  };
  // The reply to an extraction is 200 once it has begun; how it went is in
  // the report.
  auto busy = [](const http_client::reply& r) {
    if (r.status != 200) return setup_retry::busy(r);
    const auto report = extraction_report::of(r.body);
    // An unreadable report isn't retried; it ends up in the failure text.
    if (!report.read) return false;
    if (report.errors.empty()) return setup_retry::busy(status_code(report.response_status));
    // One error that isn't a busy status stops the retries, as another attempt would still leave
    // that object failing.
    return all_busy(report);
  };
  const auto r = setup_retry::run(attempt, busy);
  const auto report = extraction_report::of(r.body);
  if (r.status == 200 && report.read && report.errors.empty() && report.created == remaining.size()) return {};
  return "archive of " + std::to_string(remaining.size()) + " objects: HTTP " + std::to_string(r.status) + " " +
         r.error + r.body.substr(0, 400);
}

std::string upload_archives(const std::string& container_url, const std::string& token,
                            const std::vector<archive_entry>& objects, std::size_t archives) {
  // At least one part, since the index below is taken modulo this number.
  archives = std::max<std::size_t>(1, archives);
  std::vector<std::vector<archive_entry>> parts(archives);
  // Deals the objects out in turn: 5 over 2 archives gives 0, 2, 4 and 1, 3. Parts left empty
  // return without a request.
  for (std::size_t i = 0; i < objects.size(); ++i) parts[i % archives].push_back(objects[i]);
  std::vector<std::string> failures(archives);
  std::vector<std::thread> senders;
  for (std::size_t a = 0; a < archives; ++a) {
    // Each thread writes only its own slot of a vector that no longer grows, so no lock is needed.
    // The index is copied because the loop goes on changing it.
    senders.emplace_back([&, a] { failures[a] = upload_archive(container_url, token, parts[a]); });
  }
  // Joining comes before the failures are read and before the locals the threads refer to go away.
  for (auto& sender : senders) sender.join();
  std::string out;
  for (const auto& failure : failures) {
    if (!failure.empty()) out += (out.empty() ? "" : "\n") + failure;
  }
  return out;
}

}  // namespace test
}  // namespace ov
