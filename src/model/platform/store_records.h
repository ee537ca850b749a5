#pragma once

#include <cstdint>
#include <string>

namespace ov {

// What the platform's payment store reports. The plan screen keeps them and
// the platform adapter writes them into the log; the store may send state
// codes outside the named ones.
enum class transaction_state : std::int32_t {
  error = 0,
  busy = 1,
  purchased = 2,
  restored = 3,
  verify_kelvo = 4,
};

struct store_product {
  std::string id;
  std::string title;
  std::string description;
  float price = 0;
  std::string formatted_price;
};

struct store_transaction {
  transaction_state state = transaction_state::error;
  std::string message;
};

}  // namespace ov
