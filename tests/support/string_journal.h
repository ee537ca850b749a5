#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ov {
namespace test {

// Texts added from any thread, kept in the order they came.
class string_journal {
 public:
  void add(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

}  // namespace test
}  // namespace ov
