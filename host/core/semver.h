#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nivra {

// A semantic version (major.minor.patch, optional pre-release, build ignored for order).
struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers after "-"
  std::string build;             // after "+"
};

// Strict: three numbers without leading zeros, identifiers of [0-9A-Za-z-]. A leading "v" is refused.
std::optional<Version> parseVersion(const std::string& text);

// <0, 0 or >0 by semantic-version precedence (a pre-release sorts before its release).
int compareVersions(const Version& a, const Version& b);

}  // namespace nivra
