/*
 * Stores request headers under lower-case names and turns their raw bytes into checked text,
 * decoded paths, integers and a rectangle. requiredPercentDecoded builds on requiredText, so
 * presence and character checks come before decoding and the UTF-8 check. Unusable required
 * headers and rectangles raise CommandError, while the decimal parsers return false and leave
 * their output untouched.
 */
#include "headers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "errors.h"
#include "text.h"

namespace nivra {

namespace {

std::string_view trimWhite(std::string_view s) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

template <typename T>
bool parseDecimal(std::string_view text, T& out) {
  std::string_view s = trimWhite(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  // An unsigned type refuses the sign itself, so even "-0" fails.
  if (negative && !std::numeric_limits<T>::is_signed) return false;
  std::uint64_t magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // The check below ends the loop once the value passes 2^32, so this 64-bit product cannot wrap
    // however many digits follow.
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    if (magnitude > (std::uint64_t{1} << 32)) return false;  // far beyond any 32-bit value
  }
  if (negative) {
    // The negative side reaches one further: for a 32-bit integer the limit is 2147483648, and
    // negating in 64 bits keeps that value from overflowing.
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;
    if (magnitude > limit) return false;
    out = static_cast<T>(-static_cast<std::int64_t>(magnitude));
  } else {
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(magnitude);
  }
  return true;
}

// from_chars reports overflow and underflow alike; the decimal order of magnitude tells them apart.
bool overflows(std::string_view number) {
  if (!number.empty() && number.front() == '-') number.remove_prefix(1);
  const auto e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    // Capped at every step, so a very long exponent cannot overflow the arithmetic.
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  const auto point = mantissa.find('.');
  const auto intDigits = static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
  const auto first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;  // zero
  const auto at = static_cast<long long>(first);
  // Power of ten of the first non-zero digit: "123.4" gives 3 - 0 - 1 = 2, and "0.05" has it at
  // index 3, giving 1 - 3 = -2. Adding the exponent decides the case: "1e400" gives 400, an
  // overflow, while "1e-400" gives -400, an underflow.
  const long long order = at < intDigits ? intDigits - at - 1 : intDigits - at;
  return order + exponent >= 0;
}

}  // namespace

void Headers::set(std::string name, std::string value) {
  // Names differing only in ASCII case share one entry, and the later value replaces the earlier.
  values_[toLowerAscii(name)] = std::move(value);
}

// The lookup does not fold case, so the name must be passed in lower case. A null result means
// absent, which keeps a missing header distinct from an empty one.
const std::string* Headers::find(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : &it->second;
}

bool isHeaderText(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t') continue;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string Headers::requiredText(std::string_view name) const {
  const std::string* value = find(name);
  if (!value) throw CommandError("thiếu header " + std::string(name));
  if (!isHeaderText(*value)) throw CommandError("failed to convert header to a str");
  return *value;
}

std::string Headers::requiredPercentDecoded(std::string_view name) const {
  std::string decoded = percentDecode(requiredText(name));
  // Escapes such as %FF can produce any byte, so text that passed the ASCII check may still decode
  // to invalid UTF-8.
  if (auto problem = findUtf8Problem(decoded)) throw CommandError(describeUtf8Problem(*problem));
  return decoded;
}

bool parseDecimalU32(std::string_view text, std::uint32_t& out) { return parseDecimal(text, out); }
bool parseDecimalI32(std::string_view text, std::int32_t& out) { return parseDecimal(text, out); }

DestRect parseDestHeader(std::string_view text) {
  std::vector<std::int32_t> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // A trailing comma produces one more, empty part, so "1,2,3," fails as an invalid number
    // before the count is checked.
    std::string_view part = trimWhite(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    // Accept what a float parser accepts; from_chars rejects a leading '+', which callers may send.
    bool plus = false;
    if (!part.empty() && part.front() == '+') {
      part.remove_prefix(1);
      plus = true;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    const bool outOfRange = ec == std::errc::result_out_of_range;
    // "+-1" and C's "nan(...)" are not numbers to a float parser.
    const bool foreign = (plus && !part.empty() && part.front() == '-') || part.find('(') != part.npos;
    // The parser must have consumed the whole part; "12px" stops at the "p" and is refused.
    if (part.empty() || foreign || (ec != std::errc() && !outOfRange) || end != part.data() + part.size()) {
      throw CommandError("header x-dest không hợp lệ");
    }
    // from_chars leaves value unchanged when out of range, so the result is chosen here: "1e400"
    // becomes infinity and is clamped below, "1e-400" becomes 0.
    if (outOfRange) value = !overflows(part) ? 0.0 : part.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    // NaN keeps this 0. The limits are tested before the cast because converting a double outside
    // the integer's range is undefined.
    std::int32_t rounded = 0;
    if (!std::isnan(value)) {
      const double r = std::round(value);  // halves away from zero
      if (r >= 2147483647.0) rounded = std::numeric_limits<std::int32_t>::max();
      else if (r <= -2147483648.0) rounded = std::numeric_limits<std::int32_t>::min();
      else rounded = static_cast<std::int32_t>(r);
    }
    numbers.push_back(rounded);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (numbers.size() != 4) throw CommandError("header x-dest cần 4 số x,y,w,h");
  return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace nivra
