/*
 * Checks the strict parsing of request headers and of the numbers inside them. Text must be
 * present and ASCII before its percent escapes are decoded, and the decoded bytes must then be
 * valid UTF-8. Integers are refused when out of range, whereas the rectangle in x-dest is rounded
 * and clamped to 32 bits. Failures of the header functions are compared by their exact text, those
 * of the integer parsers by their false result.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/headers.h"

namespace nivra {
namespace {

using namespace std::string_literals;

// The CommandError text of `f`, or "" when it did not throw.
template <typename F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

TEST(Headers, RequiredText) {
  struct Case {
    std::string value;
    std::string error;
  };
  // Tab is the one control character allowed. An empty value is fine and differs from a missing
  // header, which has its own error below.
  const std::vector<Case> cases = {
      {"plain value", ""},
      {"tab\tinside", ""},
      {"", ""},
      {"B\xC3\xA1o.pdf", "failed to convert header to a str"},
      {"line\nbreak", "failed to convert header to a str"},
      {"nul\0"s, "failed to convert header to a str"},
      {"del\x7f", "failed to convert header to a str"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    Headers h;
    h.set("X-File-Path", c.value);  // names are stored lower-case
    // The inner comparison is reached only if nothing is thrown; in the failing cases the outer
    // one checks the error text.
    EXPECT_EQ(errorOf([&] { EXPECT_EQ(h.requiredText("x-file-path"), c.value); }), c.error);
  }
  EXPECT_EQ(errorOf([] { Headers().requiredText("x-file-path"); }), "thiếu header x-file-path");
}

TEST(Headers, PercentDecodedPath) {
  struct Case {
    std::string value;
    std::string decoded;  // when error is empty
    std::string error;
  };
  // Indexes count decoded bytes, so in "ab%C3" the bad sequence starts at 2, not at a position in
  // the escaped text. In "ok%E2%82x" two bytes of a three-byte sequence are cut off by the x,
  // which makes it invalid; ending there would make it incomplete.
  const std::vector<Case> cases = {
      {"/home/u/B%C3%A1o%20c%C3%A1o.pdf", "/home/u/B\xC3\xA1o c\xC3\xA1o.pdf", ""},
      {"/tmp/a%00b.pdf", "/tmp/a\0b.pdf"s, ""},  // refused later, by the file commands
      {"%FF.pdf", "", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab%C3", "", "incomplete utf-8 byte sequence from index 2"},
      {"ok%E2%82x", "", "invalid utf-8 sequence of 2 bytes from index 2"},
      {"B\xC3\xA1o.pdf", "", "failed to convert header to a str"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Headers h;
    h.set("x-file-path", c.value);
    std::string decoded;
    EXPECT_EQ(errorOf([&] { decoded = h.requiredPercentDecoded("x-file-path"); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(decoded, c.decoded);
    }
  }
}

TEST(ParseDecimal, U32) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> value;
  };
  // Surrounding whitespace, one plus sign and leading zeros are accepted. A minus is refused even
  // in "-0", and a value above 4294967295 fails instead of wrapping around.
  const std::vector<Case> cases = {
      {"0", 0u},          {" 7 ", 7u},         {"+7", 7u},       {"4294967295", 4294967295u},
      {"\t12\r\n", 12u},  {"0004", 4u},        {"5x", {}},       {"", {}},
      {" ", {}},          {"-1", {}},          {"-0", {}},       {"4294967296", {}},
      {"+", {}},          {"++1", {}},         {"1 2", {}},      {"99999999999999999999999", {}},
      {"0x10", {}},       {"1.0", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // 123 is in none of the cases, so a parser that returns true without storing a value is
    // caught.
    std::uint32_t out = 123;
    EXPECT_EQ(parseDecimalU32(c.text, out), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(out, *c.value);
    }
  }
}

TEST(ParseDecimal, I32) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> value;
  };
  // The range is not symmetric: -2147483648 is accepted while 2147483648 is refused. A sign must
  // touch its digits, so "- 1" fails.
  const std::vector<Case> cases = {
      {"-5", -5},         {"+5", 5},           {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},              {"2147483648", {}},
      {"-2147483649", {}}, {"-", {}},           {"--1", {}},
      {"- 1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t out = 123;
    EXPECT_EQ(parseDecimalI32(c.text, out), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(out, *c.value);
    }
  }
}

TEST(ParseDestHeader, RoundsClampsAndRefuses) {
  const std::string bad = "header x-dest không hợp lệ";
  const std::string count = "header x-dest cần 4 số x,y,w,h";
  struct Case {
    std::string text;
    DestRect rect;
    std::string error;
  };
  // Each field is trimmed, rounded and clamped, and nan becomes 0: " 1.5 " gives 2 and "-2.5 "
  // gives -3. A malformed field is reported before a wrong count, so "1,2,3,4," fails for its
  // empty fifth field. Hexadecimal and "nan(1)", which strtod would take, are refused.
  const std::vector<Case> cases = {
      {"1,2,3,4", {1, 2, 3, 4}, ""},
      {" 1.5 , -2.5 ,3,4", {2, -3, 3, 4}, ""},  // halves away from zero
      {"0.49,-0.49,2.5,-0.5", {0, 0, 3, -1}, ""},
      {"1e10,-1e10,inf,-infinity", {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}, ""},
      {"nan,NaN,-nan,+7", {0, 0, 0, 7}, ""},
      {"1e400,-1e400,0,0", {INT32_MAX, INT32_MIN, 0, 0}, ""},
      {"1e-400,-1e-400,.5,5.", {0, 0, 1, 5}, ""},  // underflow is zero, not infinity
      {"2147483647.4,-2147483648.4,0,0", {INT32_MAX, INT32_MIN, 0, 0}, ""},
      {"1,2,3", {}, count},
      {"1,2,3,4,5", {}, count},
      {"1,2,x,4", {}, bad},
      {"", {}, bad},
      {"1,,3,4", {}, bad},
      {"1,2,3,4,", {}, bad},
      {"1,2,3,4e", {}, bad},
      {"0x10,0,0,0", {}, bad},
      {"+-1,0,0,0", {}, bad},
      {"nan(1),0,0,0", {}, bad},
      {"1 2,0,0,0", {}, bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DestRect r;
    EXPECT_EQ(errorOf([&] { r = parseDestHeader(c.text); }), c.error);
    // After an error r was never assigned, so there is no rectangle to compare.
    if (c.error.empty()) {
      EXPECT_EQ(r.x, c.rect.x);
      EXPECT_EQ(r.y, c.rect.y);
      EXPECT_EQ(r.w, c.rect.w);
      EXPECT_EQ(r.h, c.rect.h);
    }
  }
}

}  // namespace
}  // namespace nivra
