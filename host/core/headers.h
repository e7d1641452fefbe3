#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace nivra {

inline constexpr std::size_t kMaxHeaderValueBytes = 64 * 1024;
inline constexpr std::size_t kMaxHeaderCount = 64;

// Request headers as received: lower-case names, raw value bytes.
class Headers {
 public:
  void set(std::string name, std::string value);
  const std::string* find(std::string_view name) const;
  std::size_t size() const { return values_.size(); }

  // The value as text: missing gives "thiếu header {}", bytes outside printable ASCII
  // (tab allowed) give "failed to convert header to a str".
  std::string requiredText(std::string_view name) const;

  // A percent-encoded UTF-8 path or file name header, decoded.
  std::string requiredPercentDecoded(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

bool isHeaderText(std::string_view value);

// Decimal with optional leading '+' (and '-' when signed), surrounding white space ignored,
// nothing else allowed, in range for the type.
bool parseDecimalU32(std::string_view text, std::uint32_t& out);
bool parseDecimalI32(std::string_view text, std::int32_t& out);

struct DestRect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
};

// "x,y,w,h" of decimal numbers, each rounded half away from zero and clamped to 32 bits.
// Throws CommandError with the header's error texts.
DestRect parseDestHeader(std::string_view text);

}  // namespace nivra
