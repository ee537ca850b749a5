#include "services/json/json_scanner.h"

#include <array>

#include "services/json/json_scan.h"

namespace ov {

namespace {

// A scalar at the index, reported to the hooks; 0 when none starts there.
std::uint32_t scan_scalar(const char* text, std::uint32_t i, json_hooks& hooks) {
  if (const auto end = json_scan_string(text, i)) {
    hooks.on_string({i + 1, end - 1});
    return end;
  }
  if (const auto end = json_scan_number(text, i)) {
    hooks.on_number({i, end});
    return end;
  }
  if (const auto end = json_scan_word(text, i, "true")) {
    hooks.on_literal({i, end}, true);
    return end;
  }
  if (const auto end = json_scan_word(text, i, "false")) {
    hooks.on_literal({i, end}, false);
    return end;
  }
  if (const auto end = json_scan_null(text, i)) {
    hooks.on_null({i, end});
    return end;
  }
  return json_not_value;
}

}  // namespace

std::uint32_t json_scanner::read(const char* text, std::size_t size, json_hooks& hooks) {
  return read_from(text, size, 0, hooks);
}

std::uint32_t json_scanner::read_from(const char* text, std::size_t size, std::uint32_t start, json_hooks& hooks) {
  if (text == nullptr || size > max_size || start > size) return json_not_value;
  return scan_value(text, json_skip_whitespace(text, start), hooks);
}

std::uint32_t json_scanner::read(const std::string& body, json_hooks& hooks) {
  return read(body.c_str(), body.size(), hooks);
}

// The grammar is the usual recursive one (a value is a scalar, an object of
// key/value members or an array of values, a trailing comma allowed), walked
// with an explicit stack. `open` holds the closing bracket of each container.
std::uint32_t json_scanner::scan_value(const char* text, std::uint32_t index, json_hooks& hooks) {
  if (const auto end = scan_scalar(text, index, hooks)) return end;
  if (text[index] != '{' && text[index] != '[') return json_not_value;

  std::array<char, max_depth> open{};
  std::size_t depth = 0;
  std::uint32_t i = index;

  enum class at { value, member, separator };
  at next = at::value;

  for (;;) {
    switch (next) {
      case at::value: {
        // A value inside a container, or the first one. Whitespace before it
        // is already skipped.
        if (const auto end = scan_scalar(text, i, hooks)) {
          i = end;
          next = at::separator;
          break;
        }
        const char c = text[i];
        if (c == '{' || c == '[') {
          if (depth == max_depth) return json_syntax_error;
          open[depth++] = c == '{' ? '}' : ']';
          if (c == '{') {
            hooks.on_object_enter();
            next = at::member;
          } else {
            hooks.on_array_enter();
            i = json_skip_whitespace(text, i + 1);
            next = at::value;
            break;
          }
          ++i;
          break;
        }
        // No value: only an array may end here, and only at its bracket.
        if (depth == 0 || open[depth - 1] != ']' || c != ']') return json_syntax_error;
        --depth;
        hooks.on_array_exit();
        ++i;
        if (depth == 0) return i;
        next = at::separator;
        break;
      }
      case at::member: {
        i = json_skip_whitespace(text, i);
        const auto key_end = json_scan_string(text, i);
        if (key_end == json_not_value) {
          if (text[i] != '}') return json_syntax_error;
          --depth;
          hooks.on_object_exit();
          ++i;
          if (depth == 0) return i;
          next = at::separator;
          break;
        }
        hooks.on_key({i + 1, key_end - 1});
        i = json_skip_whitespace(text, key_end);
        if (text[i] != ':') return json_syntax_error;
        i = json_skip_whitespace(text, i + 1);
        if (!(text[i] == '{' || text[i] == '[')) {
          const auto end = scan_scalar(text, i, hooks);
          if (end == json_not_value) return json_syntax_error;
          i = end;
          next = at::separator;
          break;
        }
        next = at::value;
        break;
      }
      case at::separator: {
        i = json_skip_whitespace(text, i);
        const char c = text[i];
        if (c == '\0') return json_syntax_error;
        ++i;
        const char close = open[depth - 1];
        if (c == ',') {
          if (close == '}') {
            next = at::member;
          } else {
            i = json_skip_whitespace(text, i);
            next = at::value;
          }
          break;
        }
        if (c != close) return json_syntax_error;
        --depth;
        if (close == '}') {
          hooks.on_object_exit();
        } else {
          hooks.on_array_exit();
        }
        if (depth == 0) return i;
        break;
      }
    }
  }
}

}  // namespace ov
