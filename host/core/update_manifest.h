#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "semver.h"

namespace nivra {

// What a release manifest offers for this program's platform.
struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
  std::string url;        // the package address, always https
  std::string signature;  // the base64 text of the minisign signature file
};

// "linux-x86_64" for the machine this was built for.
std::string updateTarget();

// Reads the manifest and picks the entry of `target` ("<target>-<kind>" first, then "<target>",
// then top-level `url` and `signature`). Throws CommandError for a malformed body, a missing entry
// or field, or a package address that is not https.
UpdateManifest parseManifest(std::string_view body, const std::string& target, const std::string& kind);

// True for "https://host..." (scheme in any case, a non-empty host).
bool isHttpsUrl(std::string_view url);

// The manifest when its version is greater than `running`, else nothing.
std::optional<UpdateManifest> newerRelease(UpdateManifest manifest, const std::string& running);

}  // namespace nivra
