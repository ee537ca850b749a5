/*
 * Builds the tail of a query string. Only values are percent-encoded, so names must already be fit
 * for a URL; no pairs give an empty string.
 */
#include "services/openstack/query.h"

#include "services/text/percent_encode.h"

namespace ov::openstack {

void append_query_pair(std::string& query, const Header& pair) {
  query += '&';
  query += pair.name;
  query += '=';
  query += percent_encode(pair.value);
}

std::string make_query(const std::vector<Header>& pairs) {
  std::string query;
  for (const auto& pair : pairs) append_query_pair(query, pair);
  return query;
}

}  // namespace ov::openstack
