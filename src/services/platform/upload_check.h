#pragma once

#include <functional>
#include <string>

namespace ov {

// How an upload learns the store's MD5 of what it stored when the reply to
// the upload names none (no tag, a weak one, one that is no digest): from the
// tag of a HEAD of the object's address, and when that names none either,
// from the object's entry in a JSON listing. An upload the store took counts
// only once that MD5 is known and is the digest of the bytes sent; otherwise
// it is torn (plat.h).
struct upload_check {
  // A GET of a listing that holds the object's entry; empty asks for none.
  std::string listing_url;
  // The MD5 that the listing's body gives the object, as 32 hexadecimal
  // digits; empty when it gives none. Called on the transport's own thread.
  std::function<std::string(const std::string& body)> md5_in_listing;
};

}  // namespace ov
