#pragma once

#include <string>
#include <utility>

namespace ov {

// One HTTP header. Request and reply headers travel as ordered vectors; the
// listings also carry their query pairs in this shape.
struct Header {
  std::string name;
  std::string value;

  Header() = default;
  Header(std::string name_, std::string value_) : name(std::move(name_)), value(std::move(value_)) {}

  bool operator==(const Header& other) const { return name == other.name && value == other.value; }
};

}  // namespace ov
