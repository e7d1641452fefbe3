/*
 * Pins the text helpers to exact bytes: finding and describing bad UTF-8, replacing it, decoding
 * percent escapes, quoting names for messages and lowering case. Each test runs a table of inputs
 * through one or two functions. The UTF-8 tests also tie the functions together: valid text must
 * pass through the lossy conversion unchanged, and its output must have no problem left to find.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"

namespace nivra {
namespace {

using namespace std::string_literals;

TEST(Utf8Problem, WordedLikeRust) {
  struct Case {
    std::string bytes;
    std::string text;  // empty: valid
  };
  // "Incomplete" means the input ended while the sequence could still have become valid; "invalid"
  // means a byte ruled it out. The count covers the bytes that fitted so far: in E2 82 x the first
  // two do, so it is 2, while E0 cannot be followed by 80, so it is 1.
  const std::vector<Case> cases = {
      {"B\xC3\xA1o c\xC3\xA1o \xF0\x9F\x98\x80", ""},
      {"", ""},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xC3", "incomplete utf-8 byte sequence from index 2"},
      {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
      {"a\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 1"},   // overlong
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},        // overlong NUL
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},    // surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"ok\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 2"},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const auto problem = findUtf8Problem(c.bytes);
    if (c.text.empty()) {
      EXPECT_FALSE(problem);
      EXPECT_EQ(toUtf8Lossy(c.bytes), c.bytes);
    } else {
      ASSERT_TRUE(problem);
      EXPECT_EQ(describeUtf8Problem(*problem), c.text);
    }
  }
}

TEST(Utf8Lossy, OneReplacementPerMaximalInvalidPart) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // A cut-off sequence gives one mark for all its bytes, as F0 9F does, but ED A0 80 gives three
  // because no two of its bytes fit together. The literal is split before "b" because b is a hex
  // digit and would join the \xFF escape.
  const std::vector<Case> cases = {
      {"a\xE2\x82x\xFF" "b\xC3", "a" + fffd + "x" + fffd + "b" + fffd},
      {"\xF0\x9F\x98\x80\xF0\x9F", "\xF0\x9F\x98\x80" + fffd},
      {"\xC0\x80", fffd + fffd},
      {"\xED\xA0\x80", fffd + fffd + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    const std::string out = toUtf8Lossy(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_FALSE(findUtf8Problem(out));
  }
}

TEST(PercentDecode, EscapesAndLiterals) {
  struct Case {
    std::string in, out;
  };
  // A percent sign without two hex digits after it stays as it is, and decoding goes on at the
  // next character: in "%%41" the first sign is kept and "%41" becomes "A".
  const std::vector<Case> cases = {
      {"%41", "A"},
      {"%4a%4A", "JJ"},
      {"B%C3%A1o%20c%C3%A1o.pdf", "B\xC3\xA1o c\xC3\xA1o.pdf"},
      {"%", "%"},
      {"100%", "100%"},
      {"%G1", "%G1"},
      {"%1G", "%1G"},
      {"ab%4", "ab%4"},
      {"%%41", "%A"},
      {"%2541", "%41"},  // decoded once only
      {"a+b", "a+b"},    // not form encoding
      {"%00", "\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percentDecode(c.in), c.out);
  }
}

TEST(QuoteForMessage, EscapesLikeRustDebug) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"a\\b.pdf", R"("a\\b.pdf")"},
      {"say \"hi\".pdf", R"("say \"hi\".pdf")"},
      {"a\nb\r\tc", R"("a\nb\r\tc")"},
      {"\0x"s, R"("\0x")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"\x01", R"("\u{1}")"},
      {"\x7f", R"("\u{7f}")"},
      {"it's B\xC3\xA1o c\xC3\xA1o", "\"it's B\xC3\xA1o c\xC3\xA1o\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(quoteForMessage(c.in), c.out);
  }
}

TEST(ToLowerUnicode, MapsBeyondAscii) {
  struct Case {
    std::string in, out;
  };
  // C and c are written as \x43 and \x63 because, as plain letters, they would be read as more
  // digits of the escape before them.
  const std::vector<Case> cases = {
      {"\xC3\x80\xC3\x89", "\xC3\xA0\xC3\xA9"},                  // ÀÉ -> àé
      {"\xC4\x90\xE1\xBB\xA8\x43", "\xC4\x91\xE1\xBB\xA9\x63"},  // ĐỨC -> đức
      {"\xC3\x84RGER.PDF", "\xC3\xA4rger.pdf"},                 // ÄRGER -> ärger
      {"\xCE\xA9", "\xCF\x89"},                                 // Ω -> ω
      {"A\xFF" "B", "a\xFF" "b"},                               // stray byte kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(toLowerUnicode(c.in), c.out);
  }
  // The ASCII version lowers only the Z and leaves the two bytes of À alone.
  EXPECT_EQ(toLowerAscii("\xC3\x80Z"), "\xC3\x80z");
}

}  // namespace
}  // namespace nivra
