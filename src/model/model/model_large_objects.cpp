#include <string>
#include <utility>
#include <vector>

#include "model/model/model.h"
#include "services/openstack/etag.h"

namespace ov {

namespace {

constexpr const char* log_source = "src/model/model";

// The MD5 of no bytes, which the listing gives every empty object and every
// dynamic large object's manifest.
content_hash empty_md5() { return openstack::parse_md5("d41d8cd98f00b204e9800998ecf8427e"); }

}  // namespace

const openstack::large_object_facts* model::large_object_of(std::int32_t file) const {
  if (large_objects_epoch != account_epoch) return nullptr;
  const auto found = large_objects.find(file);
  return found == large_objects.end() ? nullptr : &found->second;
}

void model::note_static_large_objects(const std::vector<std::pair<std::string, content_hash>>& tags) {
  large_objects.clear();
  large_objects_epoch = account_epoch;
  if (!catalogue) return;
  for (const auto& [name, tag] : tags) {
    const std::int32_t file = catalogue->find_listed_file(name);
    if (file < 0) continue;
    openstack::large_object_facts facts;
    facts.kind = openstack::large_object_kind::static_manifest;
    facts.tag = tag;
    large_objects[file] = facts;
  }
}

void model::ask_zero_byte_files(const std::vector<std::string>& names) {
  if (!catalogue) return;
  if (zero_byte_epoch != account_epoch) {
    zero_byte_files.clear();
    zero_byte_heads_running = 0;
    zero_byte_epoch = account_epoch;
  }
  std::size_t asked = 0;
  for (const std::string& name : names) {
    if (name.empty() || name.back() == '/') continue;
    const std::int32_t file = catalogue->find_listed_file(name);
    if (file < 0 || catalogue->file_size(file) != 0 || catalogue->file_hash(file) != empty_md5()) continue;
    if (asked == zero_byte_heads_most) {
      platform.log(2, __LINE__, log_source,
                   "Only the first " + std::to_string(zero_byte_heads_most) +
                       " empty files were asked whether they are large objects");
      break;
    }
    zero_byte_files.push_back(file);
    ++asked;
  }
  send_zero_byte_heads();
}

void model::send_zero_byte_heads() {
  while (catalogue && storage_session && zero_byte_epoch == account_epoch &&
         zero_byte_heads_running < zero_byte_heads_at_once && !zero_byte_files.empty()) {
    const std::int32_t file = zero_byte_files.front();
    zero_byte_files.pop_front();
    ++zero_byte_heads_running;
    const std::int64_t id = next_request_id();
    register_request(id, storage_session->inspect_object(
                             catalogue->file_object_path(file),
                             [poster = poster, file, id, epoch = account_epoch](
                                 int status, openstack::large_object_facts facts) {
                               poster([file, status, facts = std::move(facts), id, epoch](model& m) {
                                 m.on_zero_byte_head(file, status, facts, id, epoch);
                               });
                             }));
  }
}

void model::on_zero_byte_head(std::int32_t file, int status, const openstack::large_object_facts& facts,
                              std::int64_t id, std::uint64_t epoch) {
  forget_request(id);
  if (epoch != account_epoch || zero_byte_epoch != epoch || !catalogue) return;
  if (zero_byte_heads_running > 0) --zero_byte_heads_running;
  send_zero_byte_heads();
  // Only a dynamic manifest with a length and a tag is more than the empty
  // file it was listed as; and only while the entry still is that.
  const bool dynamic = status >= 200 && status <= 299 &&
                       facts.kind == openstack::large_object_kind::dynamic_manifest && facts.size > 0 &&
                       facts.tag != content_hash{0, 0};
  if (!dynamic || file >= catalogue->file_count() || catalogue->file_size(file) != 0 ||
      catalogue->file_hash(file) != empty_md5() || catalogue->file_state(file) != FileState::remote)
    return;
  large_objects_epoch = account_epoch;
  large_objects[file] = facts;
  // Its cached copy is named after the tag its GET answers, which differs
  // between such objects where the MD5 of nothing would not.
  catalogue->set_size(file, static_cast<std::uint64_t>(facts.size));
  catalogue->set_hash(file, facts.tag);
  catalogue->increment_change_count();
  notify_file_changed(file);
  save_catalogue();
}

bool model::large_objects_unknown() const {
  // Before the sign-in's listing has named the empty files, none is known.
  return zero_byte_epoch != account_epoch || zero_byte_heads_running > 0 || !zero_byte_files.empty();
}

void model::carry_large_object(std::int32_t from, std::int32_t to) {
  const openstack::large_object_facts* facts = large_object_of(from);
  if (facts) large_objects[to] = *facts;
}

void model::forget_large_object(std::int32_t file) {
  if (large_objects_epoch == account_epoch) large_objects.erase(file);
}

}  // namespace ov
