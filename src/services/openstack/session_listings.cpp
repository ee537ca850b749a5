#include <memory>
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

// JSON pages are kept one after the other in one text, so that every span
// of every page indexes the same text.
class object_pages final : public listing_pager {
 public:
  object_pages(plat* platform, std::vector<Header> headers, std::function<std::string(const std::string&)> url_for,
               std::string marker, bool paged, page_reader reader, session::object_list_done done)
      : listing_pager(platform, std::move(headers), std::move(url_for), std::move(marker), paged, std::move(reader)),
        done_(std::move(done)) {}

 private:
  page take_page(std::string body) override {
    page got;
    if (text_.size() + body.size() > json_scanner::max_size) {
      got.failed = true;
      return got;
    }
    const auto start = static_cast<std::uint32_t>(text_.size());
    if (text_.empty()) {
      text_ = std::move(body);
    } else {
      text_ += body;
    }
    listing_reader reader;
    const auto result = reader.read(text_.c_str(), text_.size(), start);
    got.readable = result != json_not_value && result != json_syntax_error;
    got.entries = reader.objects.size() + reader.subdirs.size();
    if (reader.last_name.held()) {
      got.last_name = json_unescape(std::string_view(text_.c_str() + reader.last_name.begin, reader.last_name.size()));
    }
    objects_.insert(objects_.end(), reader.objects.begin(), reader.objects.end());
    subdirs_.insert(subdirs_.end(), reader.subdirs.begin(), reader.subdirs.end());
    return got;
  }

  void deliver() override {
    object_list list;
    list.text = text_.c_str();
    list.objects = std::move(objects_);
    list.subdirs = std::move(subdirs_);
    auto done = std::move(done_);
    done(std::move(list));
  }

  void fail() override {
    auto done = std::move(done_);
    done(object_list{});
  }

  session::object_list_done done_;
  std::string text_;
  std::vector<object_entry> objects_;
  std::vector<json_span> subdirs_;
};

class name_pages final : public listing_pager {
 public:
  name_pages(plat* platform, std::vector<Header> headers, std::function<std::string(const std::string&)> url_for,
             std::string marker, page_reader reader, session::names_done done)
      : listing_pager(platform, std::move(headers), std::move(url_for), std::move(marker), true, std::move(reader)),
        done_(std::move(done)) {}

 private:
  page take_page(std::string body) override {
    auto lines = split_lines(body);
    page got;
    got.entries = lines.size();
    if (!lines.empty()) got.last_name = lines.back();
    names_.insert(names_.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    return got;
  }

  void deliver() override {
    auto done = std::move(done_);
    done(std::move(names_));
  }

  void fail() override {
    auto done = std::move(done_);
    done({});
  }

  session::names_done done_;
  std::vector<std::string> names_;
};

}  // namespace

std::string session::container_url() const { return storage_url + "/" + container; }

std::string session::object_url(const std::string& name) const { return container_url() + "/" + name; }

std::shared_ptr<CancellationToken> session::list_objects(int delimiter_mode, const std::string& prefix, int limit,
                                                         const std::pair<std::string, std::string>& markers,
                                                         const std::string& path, int no_newest, object_list_done done,
                                                         page_reader reader) const {
  auto url_for = [base = container_url() + "?format=json", delimiter_mode, prefix, limit, end_marker = markers.second,
                  path](const std::string& marker) {
    std::vector<Header> pairs;
    if (delimiter_mode == 1) pairs.emplace_back("delimiter", "/");
    if (!prefix.empty()) pairs.emplace_back("prefix", prefix);
    if (limit != 0) pairs.emplace_back("limit", std::to_string(limit));
    if (!marker.empty()) pairs.emplace_back("marker", marker);
    if (!end_marker.empty()) pairs.emplace_back("end_marker", end_marker);
    if (!path.empty()) pairs.emplace_back("path", path);
    return base + make_query(pairs);
  };
  std::vector<Header> headers{{"X-Auth-Token", token}};
  if (no_newest == 0) headers.emplace_back("X-Newest", "true");
  // A caller that sets a limit asks for one page of that size.
  return listing_pager::start(std::make_shared<object_pages>(
      platform, std::move(headers), std::move(url_for), markers.first, limit == 0, std::move(reader), std::move(done)));
}

std::shared_ptr<CancellationToken> session::list_names(const std::string& prefix, const std::string& marker,
                                                       names_done done, page_reader reader) const {
  auto url_for = [base = container_url() + "?format=plain", prefix](const std::string& marker) {
    std::vector<Header> pairs;
    if (!prefix.empty()) {
      pairs.emplace_back("delimiter", "/");
      pairs.emplace_back("prefix", prefix.back() == '/' ? prefix : prefix + "/");
    }
    if (!marker.empty()) pairs.emplace_back("marker", marker);
    return base + make_query(pairs);
  };
  return listing_pager::start(std::make_shared<name_pages>(platform, std::vector<Header>{{"X-Auth-Token", token}},
                                                           std::move(url_for), marker, std::move(reader),
                                                           std::move(done)));
}

}  // namespace ov::openstack
