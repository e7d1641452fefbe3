// Semantic versions: the order decides whether a release is newer than the running one.
#include "semver.h"

#include <charconv>

namespace nivra {

namespace {

bool isDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool isIdentifier(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<unsigned long long> number(const std::string& s) {
  // "0" is accepted but "01" is not. Empty text fails isDigits, and a value too large for 64 bits
  // makes from_chars report an error, so it is refused rather than wrapped.
  if (!isDigits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty pieces are kept, so "1..2" gives three parts with an empty one in the middle that the
// callers then refuse. Empty text gives one empty part.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::optional<Version> parseVersion(const std::string& text) {
  Version v;
  std::string core = text;
  // The build part is cut off before looking for '-', since it may contain one itself: "1.0.0+a-b"
  // has no pre-release.
  if (const auto plus = core.find('+'); plus != std::string::npos) {
    v.build = core.substr(plus + 1);
    core.resize(plus);
    for (const auto& id : split(v.build, '.'))
      if (!isIdentifier(id)) return std::nullopt;
  }
  // Only the first dash separates: "1.0.0-rc-1.2" gives the core "1.0.0" and the identifiers
  // "rc-1" and "2".
  if (const auto dash = core.find('-'); dash != std::string::npos) {
    v.pre = split(core.substr(dash + 1), '.');
    core.resize(dash);
    for (const auto& id : v.pre) {
      if (!isIdentifier(id)) return std::nullopt;
      // compareVersions relies on this to order numeric identifiers by their length. Build
      // identifiers are not ordered, so "+001" passes.
      if (isDigits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    }
  }
  const auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  const auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

int compareVersions(const Version& a, const Version& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // true counts as 1 here, so the side without a pre-release is the greater one, and two plain
  // releases compare equal.
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    const bool nx = isDigits(x), ny = isDigits(y);
    if (nx && ny) {
      // Comparing as text avoids any limit on size: "9" comes before "10" by length, and "10"
      // before "12" by characters.
      if (int c = cmp(x.size(), y.size())) return c;  // no leading zeros, so length orders numbers
      if (int c = cmp(x, y)) return c;
    } else if (nx != ny) {
      return nx ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // With all shared identifiers equal, the longer list is greater: "alpha" comes before "alpha.1".
  return cmp(a.pre.size(), b.pre.size());
}

}  // namespace nivra
