#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/json/json_hooks.h"
#include "services/json/json_span.h"
#include "services/openstack/object_list.h"

namespace ov::openstack {

// Reads a JSON container listing into spans: every object that closes, at
// any depth, becomes one entry, or one subdir when it held "subdir".
class listing_reader final : public json_hooks {
 public:
  // Reads the listing that starts at `start` of a NUL-terminated text of
  // `size` bytes and returns the walk's result code.
  std::uint32_t read(const char* text, std::size_t size, std::uint32_t start = 0);

  std::vector<object_entry> objects;
  std::vector<json_span> subdirs;
  // The name or subdir of the last entry that closed, unset when it had
  // neither: where the next page of the listing starts.
  json_span last_name;

 private:
  void on_object_exit() override;
  void on_key(json_span key) override;
  void on_string(json_span value) override;
  void on_number(json_span value) override;

  bool key_is(const char* name) const;

  const char* text_ = nullptr;
  json_span key_;
  json_span hash_;
  json_span last_modified_;
  json_span bytes_;
  json_span name_;
  json_span content_type_;
  json_span slo_etag_;
  json_span subdir_;
};

}  // namespace ov::openstack
