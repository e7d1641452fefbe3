/*
 * Checks, repairs and transforms text byte by byte. stepAt is the one judge of what valid UTF-8
 * is; findUtf8Problem, toUtf8Lossy and toLowerUnicode all advance by its result and so agree on
 * where a sequence ends. The percent, quoting and ASCII helpers work on single bytes and leave
 * those of multi-byte characters as they are, except that percentDecode may produce any byte.
 */
#include "text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace nivra {

namespace {

constexpr bool isCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the sequence starting at `i`, or the problem found there.
struct Step {
  std::size_t length = 0;       // > 0: a valid sequence
  std::size_t errorLen = 0;     // > 0: invalid bytes to skip
  bool incomplete = false;      // the input ended inside a sequence
};

// `i` must lie inside `s`. Each result is one of three: a valid length, a count of bad bytes, or
// an incomplete end with both numbers zero.
Step stepAt(std::string_view s, std::size_t i) {
  const auto n = s.size();
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, 0, false};
  auto at = [&](std::size_t k) -> std::optional<unsigned char> {
    if (i + k >= n) return std::nullopt;
    return static_cast<unsigned char>(s[i + k]);
  };
  int width = 0;
  // C0 and C1 could only start overlong forms of ASCII, and bytes above F4 would pass U+10FFFF, so
  // none of them may lead a sequence.
  if (b0 >= 0xC2 && b0 <= 0xDF) width = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF) width = 3;
  else if (b0 >= 0xF0 && b0 <= 0xF4) width = 4;
  else return {0, 1, false};

  auto b1 = at(1);
  if (!b1) return {0, 0, true};
  if (width == 2) return isCont(*b1) ? Step{2, 0, false} : Step{0, 1, false};

  // Some lead bytes narrow the second byte: E0 and F0 to shut out overlong forms, ED to shut out
  // the surrogates D800 to DFFF, F4 to stay within U+10FFFF.
  bool secondOk = false;
  if (width == 3) {
    if (b0 == 0xE0) secondOk = *b1 >= 0xA0 && *b1 <= 0xBF;
    else if (b0 == 0xED) secondOk = *b1 >= 0x80 && *b1 <= 0x9F;
    else secondOk = isCont(*b1);
  } else {
    if (b0 == 0xF0) secondOk = *b1 >= 0x90 && *b1 <= 0xBF;
    else if (b0 == 0xF4) secondOk = *b1 >= 0x80 && *b1 <= 0x8F;
    else secondOk = isCont(*b1);
  }
  if (!secondOk) return {0, 1, false};
  auto b2 = at(2);
  if (!b2) return {0, 0, true};
  // The offending byte is not counted, since it may begin a character of its own: in E2 82 41 two
  // bytes are bad and the "A" survives.
  if (!isCont(*b2)) return {0, 2, false};
  if (width == 3) return {3, 0, false};
  auto b3 = at(3);
  if (!b3) return {0, 0, true};
  if (!isCont(*b3)) return {0, 3, false};
  return {4, 0, false};
}

// Each continuation byte carries six bits, and the lead byte holds the rest: U+20AC becomes E2 82
// AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Does no checking of its own; `len` must be a length that stepAt accepted at `i`.
char32_t decodeValid(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (len) {
    case 1: return b(0);
    case 2: return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
             (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Created on first use and kept for the life of the process, without touching the global locale.
// It is null when the system lacks "C.UTF-8", which the caller has to test.
locale_t utf8Locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

std::optional<Utf8Problem> findUtf8Problem(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Step st = stepAt(bytes, i);
    if (st.length > 0) {
      i += st.length;
      continue;
    }
    Utf8Problem p;
    p.validUpTo = i;
    // Leaving errorLen unset marks input that ended too early; describeUtf8Problem picks its
    // wording by that. The bytes 61 62 FF give one bad byte from index 2.
    if (!st.incomplete) p.errorLen = st.errorLen;
    return p;
  }
  return std::nullopt;
}

std::string describeUtf8Problem(const Utf8Problem& problem) {
  if (problem.errorLen) {
    return "invalid utf-8 sequence of " + std::to_string(*problem.errorLen) + " bytes from index " +
           std::to_string(problem.validUpTo);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(problem.validUpTo);
}

std::string toUtf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Step st = stepAt(bytes, i);
    if (st.length > 0) {
      out.append(bytes.substr(i, st.length));
      i += st.length;
      continue;
    }
    out += "\xEF\xBF\xBD";
    // An incomplete sequence runs to the end of the input, so one replacement character covers it.
    // Its errorLen is 0, so going on would loop forever.
    if (st.incomplete) break;
    i += st.errorLen;
  }
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is copied as it stands, so "100%" is unchanged.
    // Decoding happens once: "%2541" gives "%41". A '+' is not turned into a space.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string quoteForMessage(std::string_view text) {
  std::string out = "\"";
  static const char* hex = "0123456789abcdef";
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 0xF];
          out += "}";
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\"";
  return out;
}

std::string toLowerUnicode(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const locale_t loc = utf8Locale();
  std::size_t i = 0;
  while (i < utf8.size()) {
    const Step st = stepAt(utf8, i);
    if (st.length == 0) {
      // Not UTF-8: keep the byte so that ordering stays total.
      out += utf8[i];
      ++i;
      continue;
    }
    char32_t cp = decodeValid(utf8, i, st.length);
    if (cp < 0x80) {
      if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    } else if (loc) {
      // The lowercase form may take a different number of bytes, so it is encoded afresh while `i`
      // advances by the source length. Without the locale, characters beyond ASCII keep their
      // case.
      cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
    }
    appendUtf8(out, cp);
    i += st.length;
  }
  return out;
}

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of a shorter text, which then differs from the prefix in length.
  return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size test must come first, or the unsigned subtraction would wrap and substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace nivra
