#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nivra {

// Where a byte string stops being UTF-8, in the terms of Rust's `Utf8Error`,
// whose wording the UI already knows from the earlier host.
struct Utf8Problem {
  std::size_t validUpTo = 0;
  std::optional<std::size_t> errorLen;  // empty: the input ends mid-sequence
};

std::optional<Utf8Problem> findUtf8Problem(std::string_view bytes);

// "invalid utf-8 sequence of 1 bytes from index 3" / "incomplete utf-8 byte sequence from index 3"
std::string describeUtf8Problem(const Utf8Problem& problem);

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string toUtf8Lossy(std::string_view bytes);

// Decodes %XX escapes; a '%' not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);

// Text in double quotes with backslash, quote and control characters escaped.
std::string quoteForMessage(std::string_view text);

// Unicode simple lower-case mapping of valid UTF-8 text.
std::string toLowerUnicode(std::string_view utf8);

std::string toLowerAscii(std::string_view text);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

}  // namespace nivra
