/*
 * Checks the JSON walk as a whole through a hook object that writes each call down as a word of a
 * trace. The result is the index after the top-level value, 0 when the text starts with neither a
 * complete scalar nor an opening bracket, or the error code when a container was entered and could
 * not be finished. A table compares result and trace together. Further tests look at the spans,
 * the nesting cap, the size cap and texts cut in the middle of a token.
 */
#include "services/json/json_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "services/json/json_scan.h"

namespace {

using ov::json_scanner;
using ov::json_span;

// Writes every hook as a short token, values with their raw text:
// "{" "}" "[" "]" "k:<key>" "s:<string>" "n:<number>" "t" "f" "null".
class recorder final : public ov::json_hooks {
 public:
  // Only the pointer is kept, so the text must outlive the recorder, and it must be the text that
  // is read, as the spans index into it.
  explicit recorder(const char* text) : text_(text) {}
  std::string trace;
  // Holds keys and scalar values in the order reported; entering or leaving a container adds
  // nothing.
  std::vector<json_span> spans;

 private:
  void add(const std::string& item) {
    if (!trace.empty()) trace += ' ';
    trace += item;
  }
  void on_object_enter() override { add("{"); }
  void on_object_exit() override { add("}"); }
  void on_array_enter() override { add("["); }
  void on_array_exit() override { add("]"); }
  void on_key(json_span key) override {
    spans.push_back(key);
    add("k:" + ov::json_span_text(text_, key));
  }
  void on_string(json_span value) override {
    spans.push_back(value);
    add("s:" + ov::json_span_text(text_, value));
  }
  void on_number(json_span value) override {
    spans.push_back(value);
    add("n:" + ov::json_span_text(text_, value));
  }
  void on_literal(json_span value, bool truth) override {
    spans.push_back(value);
    // Only the truth is written, so a wrong span shows in spans and not in the trace.
    add(truth ? "t" : "f");
  }
  void on_null(json_span value) override {
    spans.push_back(value);
    add("null");
  }
  const char* text_;
};

constexpr std::uint32_t error = ov::json_syntax_error;

struct walk_case {
  // A std::string can carry an embedded NUL together with the bytes after it, which a plain
  // pointer could not tell apart from the end.
  std::string text;
  std::uint32_t result;
  std::string trace;
};

class Walk : public ::testing::TestWithParam<walk_case> {};

TEST_P(Walk, GivesTheResultCodeAndTheHooksInOrder) {
  const auto& c = GetParam();
  auto text = std::make_unique<char[]>(c.text.size() + 1);
  // Copying by size keeps the bytes after an embedded NUL, and the exact block lets
  // AddressSanitizer catch a read past its end.
  std::memcpy(text.get(), c.text.c_str(), c.text.size() + 1);
  recorder hooks(text.get());
  EXPECT_EQ(json_scanner::read(text.get(), c.text.size(), hooks), c.result) << c.text;
  EXPECT_EQ(hooks.trace, c.trace) << c.text;
}

// A bare value ends the read, so trailing text is no error: four blanks and 42 give 6. The same
// fault gives different codes by place: tru alone gives 0, but inside brackets it gives the error
// code. One comma before a closing bracket is accepted, two are not. Hooks fire while the text is
// being read, so calls made before an error remain in the trace.
INSTANTIATE_TEST_SUITE_P(
    Values, Walk,
    ::testing::Values(
        // Bare values and leading whitespace.
        walk_case{R"("s")", 3, "s:s"}, walk_case{" \t\r\n42 trailing", 6, "n:42"}, walk_case{"true", 4, "t"},
        walk_case{"false", 5, "f"}, walk_case{"null", 4, "null"}, walk_case{"nul", 0, ""}, walk_case{"tru", 0, ""},
        walk_case{"fals", 0, ""}, walk_case{"", 0, ""}, walk_case{"   ", 0, ""}, walk_case{"\xEF\xBB\xBF{}", 0, ""},
        walk_case{"\v{}", 0, ""}, walk_case{"}", 0, ""},
        // Containers, empty and with inner whitespace, and trailing commas.
        walk_case{"{}", 2, "{ }"}, walk_case{"{ \n }", 5, "{ }"}, walk_case{"[]", 2, "[ ]"},
        walk_case{"[ \t ]", 5, "[ ]"}, walk_case{R"({"a":1,})", 8, "{ k:a n:1 }"}, walk_case{"[1,]", 4, "[ n:1 ]"},
        walk_case{"[1 , ]", 6, "[ n:1 ]"},
        walk_case{R"({ "a" : [ true , false , null ] , "b" : { } } x)", 45, "{ k:a [ t f null ] k:b { } }"},
        walk_case{R"([{"k":"v"},[],"s",-1.5e3])", 25, "[ { k:k s:v } [ ] s:s n:-1.5e3 ]"},
        // Syntax errors: the hooks seen before the error stay.
        walk_case{"[,1]", error, "["}, walk_case{"{,}", error, "{"}, walk_case{"[1,,2]", error, "[ n:1"},
        walk_case{"[1 2]", error, "[ n:1"}, walk_case{R"({"a" 1})", error, "{ k:a"},
        walk_case{R"({"a":})", error, "{ k:a"}, walk_case{R"({"a":1 "b":2})", error, "{ k:a n:1"},
        walk_case{R"({1:2})", error, "{"}, walk_case{"[1", error, "[ n:1"}, walk_case{"{", error, "{"},
        walk_case{"[", error, "["}, walk_case{R"({"a":"b)", error, "{ k:a"}, walk_case{R"(["abc)", error, "["},
        walk_case{R"({"a)", error, "{"}, walk_case{"[1}", error, "[ n:1"}, walk_case{"{]", error, "{"},
        walk_case{"[nullx]", error, "[ null"}, walk_case{"[tru]", error, "["}, walk_case{"[01]", error, "[ n:0"},
        walk_case{"[1.]", error, "["},
        // An error deep inside ends every enclosing container without exits.
        walk_case{R"({"a":[{"b":[1,,]}], "c":2})", error, "{ k:a [ { k:b [ n:1"},
        walk_case{R"([[[[]]], [[[x]]]])", error, "[ [ [ [ ] ] ] [ [ ["},
        // An embedded NUL ends the text.
        walk_case{std::string("[1,\0 2]", 7), error, "[ n:1"},
        walk_case{std::string("[1]\0garbage", 11), 3, "[ n:1 ]"}));

TEST(WalkSpans, CoverTheCharactersBetweenQuotesAndTheLiterals) {
  const std::string text = R"({"key": "v\"al", "n": -0.5, "t": true, "z": null})";
  recorder hooks(text.c_str());
  json_scanner::read(text, hooks);
  // Four keys and four values, keys at the even positions. The assertion ends the test before the
  // indexing below could run off the vector.
  ASSERT_EQ(hooks.spans.size(), 8u);
  EXPECT_EQ(hooks.spans[0], (json_span{2, 5}));    // key
  EXPECT_EQ(hooks.spans[1], (json_span{9, 14}));   // v\"al, escape kept
  EXPECT_EQ(hooks.spans[3], (json_span{22, 26}));  // -0.5
  EXPECT_EQ(hooks.spans[5], (json_span{33, 37}));  // true
  EXPECT_EQ(hooks.spans[7], (json_span{44, 48}));  // null
  // The opening brace takes index 0, so a span inside it has to begin later.
  for (const auto& span : hooks.spans) EXPECT_NE(span.begin, 0u);
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Depth, NestingUpToTheCapIsRead) {
  // The cap is inclusive: exactly this many open brackets are still read to the end.
  const auto text = nested(json_scanner::max_depth);
  recorder hooks(text.c_str());
  EXPECT_EQ(json_scanner::read(text, hooks), text.size());
}

TEST(Depth, DeeperNestingIsASyntaxError) {
  const auto text = nested(json_scanner::max_depth + 1);
  recorder hooks(text.c_str());
  EXPECT_EQ(json_scanner::read(text, hooks), error);
}

// These texts are never closed, so an error would be due even without a cap; what counts is that
// the call returns instead of using up the stack. The first opener nests through arrays, the
// second through object values.
TEST(Depth, AMillionOpenBracketsEndInAnErrorNotACrash) {
  for (const std::string opener : {"[", "{\"a\":"}) {
    std::string text;
    for (int i = 0; i < 1000000; ++i) text += opener;
    recorder hooks(text.c_str());
    EXPECT_EQ(json_scanner::read(text, hooks), error);
  }
}

TEST(Size, BodiesOfFourGibibytesOrMoreYieldNothing) {
  // The size alone decides; none of the text is looked at.
  const char text[] = "[1,2,3]";
  recorder hooks(text);
  // The array holds 8 bytes while the call claims 4294967296, so the size has to be refused before
  // the text is read. The shift needs a 64-bit size_t.
  EXPECT_EQ(json_scanner::read(text, std::size_t{1} << 32, hooks), 0u);
  EXPECT_EQ(json_scanner::read(text, json_scanner::max_size + 1, hooks), 0u);
  EXPECT_EQ(hooks.trace, "");
  // sizeof counts the terminator, hence the minus one; with the true size the same text is read to
  // its end at 7.
  EXPECT_EQ(json_scanner::read(text, sizeof text - 1, hooks), 7u);
}

// Once a bracket is open, a cut token gives the error code where the bare word would give 0.
TEST(TruncatedLiterals, InsideContainersAreNeverReadPast) {
  for (const std::string cut : {"[t", "[tr", "[tru", "[f", "[fals", "[n", "[nul", "{\"a\":nu", "{\"a\":-", "[1e",
                                "[\"\\u12", "[\"\\", "{\"a\"", "{\"a\":"}) {
    auto text = std::make_unique<char[]>(cut.size() + 1);
    std::memcpy(text.get(), cut.c_str(), cut.size() + 1);
    recorder hooks(text.get());
    EXPECT_EQ(json_scanner::read(text.get(), cut.size(), hooks), error) << cut;
  }
}

}  // namespace
