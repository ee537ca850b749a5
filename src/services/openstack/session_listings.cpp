/*
 * Lists the container's objects, page after page, as JSON entries or as plain names. Each call
 * builds a url_for function that turns a marker into a page address, and gives it to a
 * listing_pager subclass. The pager passes each body to take_page, which stores the entries and
 * reports their count, the last name and the memory kept; the end comes through deliver or fail.
 * JSON results are spans into one text owned by the pager's part, so they can be read only while
 * that text lives.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/json/json_scan.h"
#include "services/json/json_scanner.h"
#include "services/openstack/listing_pager.h"
#include "services/openstack/listing_reader.h"
#include "services/openstack/query.h"
#include "services/openstack/session.h"
#include "services/openstack/split_lines.h"
#include "services/text/json_unescape.h"

namespace ov::openstack {

namespace {

// What the pages of a JSON listing gave: one text and the spans into it.
struct json_part {
  // The spans in objects and subdirs are offsets into this text, so the three must travel
  // together.
  std::string text;
  std::vector<object_entry> objects;
  std::vector<json_span> subdirs;
};
// A failure gives no part, and the status of the page that failed.
using json_done = std::function<void(std::optional<json_part>, int failed_status)>;
using names_part_done = std::function<void(std::optional<std::vector<std::string>>)>;

// JSON pages are kept one after the other in one text, so that every span
// of every page indexes the same text.
class object_pages final : public listing_pager {
 public:
  object_pages(authorised_sender sender, std::vector<Header> headers,
               std::function<std::string(const std::string&)> url_for, std::string marker, bool paged,
               page_reader reader, json_done done)
      : listing_pager(std::move(sender), std::move(headers), std::move(url_for), std::move(marker), paged, std::move(reader),
                      std::make_shared<listing_budget>(listing_budget::default_bytes, 1)),
        done_(std::move(done)) {}

 private:
  // Appends the body and scans only the new stretch. If the first page has 100 bytes and the
  // second 50, the second scan starts at 100 and its spans lie between 100 and 150 of the joined
  // text.
  page take_page(std::string body) override {
    page got;
    // Checked before anything is appended, so the joined text never grows past what the scanner
    // takes; a page that would pass the limit fails the listing.
    if (part_.text.size() + body.size() > json_scanner::max_size) {
      got.failed = true;
      return got;
    }
    std::string& text = part_.text;
    const auto start = static_cast<std::uint32_t>(text.size());
    // The first page is moved in, which spares a copy when the listing has a single page.
    if (text.empty()) {
      text = std::move(body);
    } else {
      text += body;
    }
    // A new reader for each page, so the counts and the last name below are this page's alone.
    listing_reader reader;
    // Given the whole text with a start offset, not a pointer to the new part, so that the spans
    // count from the beginning of the text. Offsets also stay valid when a later append moves the
    // buffer.
    const auto result = reader.read(text.c_str(), text.size(), start);
    got.readable = result != json_not_value && result != json_syntax_error;
    got.entries = reader.objects.size() + reader.subdirs.size();
    if (reader.last_name.held()) {
      // The name is still JSON-escaped in the text, while a marker has to be the plain name.
      got.last_name = json_unescape(std::string_view(text.c_str() + reader.last_name.begin, reader.last_name.size()));
    }
    part_.objects.insert(part_.objects.end(), reader.objects.begin(), reader.objects.end());
    part_.subdirs.insert(part_.subdirs.end(), reader.subdirs.begin(), reader.subdirs.end());
    // The text stays, and the spans into it.
    got.kept = text.size() - start + (reader.objects.size() * sizeof(object_entry)) +
               (reader.subdirs.size() * sizeof(json_span));
    return got;
  }

  void deliver() override {
    // The callback is moved to a local first, so it runs from there and not from a member of the
    // pager.
    auto done = std::move(done_);
    done(std::move(part_), 0);
  }

  // Pages already read are not handed on: a listing that breaks off gives no part, only the status
  // that ended it.
  void fail(outcome) override {
    auto done = std::move(done_);
    done(std::nullopt, failed_status());
  }

  json_done done_;
  json_part part_;
};

class name_pages final : public listing_pager {
 public:
  // Always paged and without extra headers, unlike object_pages, where the caller decides both.
  name_pages(authorised_sender sender, std::function<std::string(const std::string&)> url_for, std::string marker,
             page_reader reader, names_part_done done)
      : listing_pager(std::move(sender), {}, std::move(url_for), std::move(marker), true, std::move(reader),
                      std::make_shared<listing_budget>(listing_budget::default_bytes, 1)),
        done_(std::move(done)) {}

 private:
  page take_page(std::string body) override {
    auto lines = split_lines(body);
    page got;
    got.entries = lines.size();
    // Copied here because the lines are moved into names_ further down; the sizes are added up
    // before that move for the same reason.
    if (!lines.empty()) got.last_name = lines.back();
    // An estimate of memory: a name of up to 15 characters is counted as lying inside the string
    // object, a longer one with its own buffer. A name of 40 characters adds sizeof(std::string) +
    // 41.
    for (const auto& line : lines) got.kept += sizeof(std::string) + (line.size() > 15 ? line.size() + 1 : 0);
    names_.insert(names_.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    return got;
  }

  // Finds the last line without splitting the whole body. The search starts at the second-last
  // character to step over a closing newline: in "a\nbc\n" it finds the newline at 1 and splits
  // "bc\n". With no newline found, npos + 1 is 0 and the whole body is taken. The size check keeps
  // size() - 2 from wrapping round.
  std::string guess_last_name(const std::string& body) const override {
    auto lines = split_lines(body.substr(body.rfind('\n', body.size() > 1 ? body.size() - 2 : 0) + 1));
    return lines.empty() ? std::string() : lines.back();
  }

  void deliver() override {
    auto done = std::move(done_);
    done(std::move(names_));
  }

  void fail(outcome) override {
    auto done = std::move(done_);
    done(std::nullopt);
  }

  names_part_done done_;
  std::vector<std::string> names_;
};

// Hands a JSON listing on while its text lives.
void deliver_objects(const session::object_list_done& done, std::optional<json_part> part, int failed_status) {
  if (!part) {
    object_list failed;
    // A failure is an empty list with failed_status set.
    failed.failed_status = failed_status;
    done(std::move(failed));
    return;
  }
  object_list list;
  // Points into part, which ends with this function, so done must copy what it wants to keep
  // before it returns.
  list.text = part->text.c_str();
  list.objects = std::move(part->objects);
  list.subdirs = std::move(part->subdirs);
  done(std::move(list));
}

}  // namespace

std::string session::container_url() const { return storage_url + "/" + container; }

// The name goes in as it stands, so callers pass it percent-encoded already; upload_check_of
// decodes the same name to get the stored one.
std::string session::object_url(const std::string& name) const { return container_url() + "/" + name; }

// The first of markers is where the listing starts, the second where it ends. The start marker
// changes from page to page, while the end marker and the other filters are repeated on each.
std::shared_ptr<CancellationToken> session::list_objects(int delimiter_mode, const std::string& prefix, int limit,
                                                         const std::pair<std::string, std::string>& markers,
                                                         const std::string& path, int no_newest, object_list_done done,
                                                         page_reader reader) const {
  auto url_for = [base = container_url() + "?format=json", delimiter_mode, prefix, limit, end_marker = markers.second,
                  path](const std::string& marker) {
    std::vector<Header> pairs;
    // Only mode 1 groups names at slashes; any other value lists without a delimiter.
    if (delimiter_mode == 1) pairs.emplace_back("delimiter", "/");
    if (!prefix.empty()) pairs.emplace_back("prefix", prefix);
    if (limit != 0) pairs.emplace_back("limit", std::to_string(limit));
    if (!marker.empty()) pairs.emplace_back("marker", marker);
    if (!end_marker.empty()) pairs.emplace_back("end_marker", end_marker);
    if (!path.empty()) pairs.emplace_back("path", path);
    return base + make_query(pairs);
  };
  std::vector<Header> headers;
  // X-Newest makes the store compare its replicas and answer from the newest, so it is sent unless
  // the caller opts out with a nonzero value.
  if (no_newest == 0) headers.emplace_back("X-Newest", "true");
  // A caller that sets a limit asks for one page of that size.
  return listing_pager::start(std::make_shared<object_pages>(
      authorised(), std::move(headers), std::move(url_for), markers.first, limit == 0, std::move(reader),
      [done = std::move(done)](std::optional<json_part> part, int failed_status) {
        deliver_objects(done, std::move(part), failed_status);
      }));
}

// Lists one folder level when a prefix is given, and the whole container without a delimiter when
// it is empty.
std::shared_ptr<CancellationToken> session::list_names(const std::string& prefix, const std::string& marker,
                                                       names_done done, page_reader reader) const {
  auto url_for = [base = container_url() + "?format=plain", prefix](const std::string& marker) {
    std::vector<Header> pairs;
    if (!prefix.empty()) {
      pairs.emplace_back("delimiter", "/");
      // The closing slash keeps to the folder itself: "photos" becomes "photos/", which does not
      // match "photos2/a".
      pairs.emplace_back("prefix", prefix.back() == '/' ? prefix : prefix + "/");
    }
    if (!marker.empty()) pairs.emplace_back("marker", marker);
    return base + make_query(pairs);
  };
  return listing_pager::start(std::make_shared<name_pages>(
      authorised(), std::move(url_for), marker, std::move(reader),
      [done = std::move(done)](std::optional<std::vector<std::string>> names) {
        // A failed listing reaches done as an empty vector, just like a listing without names.
        done(names ? std::move(*names) : std::vector<std::string>());
      }));
}

// Returns the listing beside its token; the pages go to take as they come, and are not gathered
// here.
std::pair<std::shared_ptr<ranged_listing>, std::shared_ptr<CancellationToken>> session::list_all_pages(
    ranged_listing::page_taker take, ranged_listing::finished done, page_reader reader,
    std::size_t budget_bytes) const {
  return ranged_listing::start({authorised(), container_url()}, std::move(take), std::move(done), std::move(reader),
                               budget_bytes);
}

}  // namespace ov::openstack
