#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/model/model.h"
#include "services/openstack/large_object.h"
#include "services/platform/unsent_request.h"

namespace ov {

namespace {

using openstack::large_object_kind;
using openstack::segment_name;

bool starts_with(const std::string& name, const std::string& prefix) {
  return name.compare(0, prefix.size(), prefix) == 0;
}

// Whether a delete of the object could take segments at all: a static one's
// are only known once its manifest is read; a dynamic one's lie where its
// manifest names, unless that is no plain name or the user's own container.
bool may_follow(const openstack::large_object_facts& facts, const std::string& own_container) {
  if (facts.kind == large_object_kind::static_manifest) return true;
  std::string container, prefix;
  return facts.kind == large_object_kind::dynamic_manifest &&
         openstack::split_manifest(facts.manifest, container, prefix) && container != own_container;
}

}  // namespace

struct model::segment_census {
  std::vector<large_delete> deletes;
  std::uint64_t epoch = 0;
  std::uint64_t cancel_round = 0;
  // False: every object goes alone, and no manifest is read.
  bool follow = false;
  std::size_t waiting = 0;
  // The segments each known static manifest lists, by file; one that could
  // not be read may use any of them.
  std::unordered_map<std::int32_t, std::vector<segment_name>> listed;
  std::unordered_set<std::int32_t> unread;
};

void model::delete_large_objects(std::vector<large_delete> deletes) {
  if (!catalogue || !storage_session) return;
  auto census = std::make_shared<segment_census>();
  census->epoch = account_epoch;
  census->cancel_round = cancel_round;
  const bool versioned = store_facts_epoch == account_epoch && store_facts.versioned;
  census->follow = !versioned && !large_objects_unknown();
  if (census->follow) {
    census->follow = false;
    for (const large_delete& d : deletes) {
      const openstack::large_object_facts* facts = large_object_of(d.file);
      if (facts && may_follow(*facts, storage_session->container)) census->follow = true;
    }
  }
  census->deletes = std::move(deletes);
  if (!census->follow || large_objects_epoch != account_epoch) {
    send_large_deletes(*census);
    return;
  }
  // Any static manifest of the account may list the segments of the ones
  // deleted; each is read once for the whole batch.
  std::vector<std::int32_t> manifests;
  for (const auto& [file, facts] : large_objects) {
    if (facts.kind != large_object_kind::static_manifest || file >= catalogue->file_count() ||
        catalogue->file_state(file) == FileState::removed)
      continue;
    manifests.push_back(file);
  }
  census->waiting = manifests.size();
  if (manifests.empty()) {
    send_large_deletes(*census);
    return;
  }
  for (const std::int32_t file : manifests) {
    const std::int64_t id = next_request_id();
    register_request(
        id, storage_session->read_static_manifest(
                catalogue->file_object_path(file),
                [poster = poster, census, file, id](int status, bool readable, std::vector<segment_name> segments) {
                  poster([census, file, status, readable, segments = std::move(segments), id](model& m) {
                    m.on_census_manifest(census, file, status, readable, segments, id);
                  });
                }));
  }
}

void model::on_census_manifest(const std::shared_ptr<segment_census>& census, std::int32_t file, int status,
                               bool readable, std::vector<segment_name> segments, std::int64_t id) {
  forget_request(id);
  if (census->epoch != account_epoch) return;
  // One that has gone uses nothing.
  if (readable) {
    census->listed[file] = std::move(segments);
  } else if (status != 404) {
    census->unread.insert(file);
  }
  if (--census->waiting == 0) send_large_deletes(*census);
}

void model::send_large_deletes(const segment_census& census) {
  if (census.epoch != account_epoch || !catalogue || !storage_session) return;
  if (census.cancel_round != cancel_round) {
    // Everything was cancelled while the manifests were read: no delete
    // was sent.
    for (const large_delete& d : census.deletes) d.done(unsent_status);
    return;
  }
  for (const large_delete& d : census.deletes) send_large_delete(d, census);
}

void model::send_large_delete(const large_delete& d, const segment_census& census) {
  const std::string object = catalogue->file_object_path(d.file);
  const openstack::large_object_facts* facts = large_object_of(d.file);
  const auto alone = [&] { register_request(d.id, storage_session->delete_object(object, d.done)); };
  if (!facts || !census.follow) return alone();
  for (const std::int32_t unread : census.unread)
    if (unread != d.file) return alone();
  const std::string& own = storage_session->container;
  const auto live = [this, &d](std::int32_t other) {
    return other != d.file && other < catalogue->file_count() && catalogue->file_state(other) != FileState::removed;
  };
  // What the other known manifests still use: the segments the static
  // ones list, and every name under a dynamic one's prefix, as a GET of it
  // reads them.
  std::set<segment_name> listed;
  for (const auto& [other, segments] : census.listed)
    if (live(other)) listed.insert(segments.begin(), segments.end());
  std::vector<segment_name> prefixes;
  for (const auto& [other, other_facts] : large_objects) {
    std::string container, prefix;
    if (live(other) && other_facts.kind == large_object_kind::dynamic_manifest &&
        openstack::split_manifest(other_facts.manifest, container, prefix))
      prefixes.push_back({std::move(container), std::move(prefix)});
  }
  const auto used = [&](const segment_name& s) {
    if (listed.count(s) != 0) return true;
    for (const segment_name& p : prefixes)
      if (p.container == s.container && starts_with(s.object, p.object)) return true;
    return false;
  };

  if (facts->kind == large_object_kind::static_manifest) {
    const auto own_list = census.listed.find(d.file);
    if (own_list == census.listed.end()) return alone();
    std::vector<segment_name> taken;
    std::set<segment_name> seen;
    for (const segment_name& s : own_list->second)
      if (s.container != own && !used(s) && seen.insert(s).second) taken.push_back(s);
    register_request(d.id, storage_session->delete_static_object(object, std::move(taken), d.done));
    return;
  }
  std::string container, prefix;
  if (!openstack::split_manifest(facts->manifest, container, prefix) || container == own) return alone();
  // Checked where the listing's pages are read: with its own copy.
  std::set<std::string> kept_names;
  for (const segment_name& s : listed)
    if (s.container == container) kept_names.insert(s.object);
  std::vector<std::string> kept_prefixes;
  for (const segment_name& p : prefixes)
    if (p.container == container) kept_prefixes.push_back(p.object);
  register_request(d.id, storage_session->delete_dynamic_object(
                             object, container, openstack::segment_folder(prefix),
                             [kept_names = std::move(kept_names),
                              kept_prefixes = std::move(kept_prefixes)](const std::string& name) {
                               if (kept_names.count(name) != 0) return false;
                               for (const std::string& p : kept_prefixes)
                                 if (starts_with(name, p)) return false;
                               return true;
                             },
                             d.done));
}

}  // namespace ov
