#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "model/model/model.h"

namespace ov {

const openstack::large_object_facts* model::large_object_of(std::int32_t file) const {
  if (large_objects_epoch != account_epoch) return nullptr;
  const auto found = large_objects.find(file);
  return found == large_objects.end() ? nullptr : &found->second;
}

void model::note_static_large_objects(const std::vector<std::pair<std::string, content_hash>>& tags) {
  if (large_objects_epoch != account_epoch) large_objects.clear();
  large_objects_epoch = account_epoch;
  // The dynamic ones known from the saved catalogue stay until the listing
  // of their files has been read.
  for (auto it = large_objects.begin(); it != large_objects.end();) {
    it = it->second.kind == openstack::large_object_kind::static_manifest ? large_objects.erase(it) : std::next(it);
  }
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

bool model::large_objects_unknown() const { return !empty_files_answered(); }

void model::carry_large_object(std::int32_t from, std::int32_t to) {
  const openstack::large_object_facts* facts = large_object_of(from);
  if (!facts) return;
  large_objects[to] = *facts;
  // Kept with the catalogue as an answer of no listed time: the new name's
  // row keeps its size, and the next sign-in asks it again.
  if (facts->kind == openstack::large_object_kind::dynamic_manifest) empty_answers[to] = {0, *facts};
}

void model::forget_large_object(std::int32_t file) {
  if (large_objects_epoch == account_epoch) large_objects.erase(file);
  if (empty_answers.erase(file) > 0 && catalogue) catalogue->increment_change_count();
  unasked_files.erase(file);
}

}  // namespace ov
