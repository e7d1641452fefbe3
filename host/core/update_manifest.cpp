// The release manifest: which package is offered for this platform, and whether it is newer.
#include "update_manifest.h"

#include <cctype>

#include "args.h"
#include "errors.h"

namespace nivra {

namespace {

const char* kDeserialize = "failed to deserialize update response: ";

// An absent key and an explicit null both give nothing, while a value of another type throws.
std::optional<std::string> optionalText(const Json& object, const char* key) {
  // contains() has to come first, because the const operator[] of the JSON library must not be
  // used with an absent key.
  if (!object.contains(key) || object[key].is_null()) return std::nullopt;
  if (!object[key].is_string()) throw CommandError(std::string(kDeserialize) + "`" + key + "` is not a string");
  return object[key].get<std::string>();
}

}  // namespace

std::string updateTarget() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

bool isHttpsUrl(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  // Refuses the bare scheme too, which keeps the read of the first host character in range.
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  const char first = url[kScheme.size()];
  return first != '/' && first != '?' && first != '#' && first != ':' && first != '@';
}

UpdateManifest parseManifest(std::string_view body, const std::string& target, const std::string& kind) {
  // With exceptions off, a bad body is reported in this module's own words below.
  const Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded()) throw CommandError(std::string(kDeserialize) + "not JSON");
  if (!json.is_object()) throw CommandError(std::string(kDeserialize) + "not an object");
  UpdateManifest m;
  const auto version = optionalText(json, "version");
  if (!version) throw CommandError(std::string(kDeserialize) + "missing field `version`");
  if (!parseVersion(*version)) throw CommandError(std::string(kDeserialize) + "invalid version " + *version);
  m.version = *version;
  m.notes = optionalText(json, "notes");
  m.pubDate = optionalText(json, "pub_date");

  // Points into json, which lives until the function returns.
  const Json* entry = nullptr;
  if (json.contains("platforms")) {
    const Json& platforms = json["platforms"];
    if (!platforms.is_object()) throw CommandError(std::string(kDeserialize) + "`platforms` is not an object");
    // The more specific key wins: "linux-x86_64-<kind>" is tried before "linux-x86_64".
    for (const std::string& key : {target + "-" + kind, target}) {
      if (platforms.contains(key)) {
        entry = &platforms[key];
        break;
      }
    }
    // Once `platforms` is present, a top-level `url` no longer counts as a fallback.
    if (!entry) throw CommandError("the platform " + target + " was not found in the response `platforms` object");
    if (!entry->is_object()) throw CommandError(std::string(kDeserialize) + "the platform entry is not an object");
  } else {
    entry = &json;
  }
  // From here both layouts are read the same way, since entry is either the platform's object or
  // the whole manifest.
  const auto url = optionalText(*entry, "url");
  const auto signature = optionalText(*entry, "signature");
  if (!url) throw CommandError("the update for " + target + " has no `url`");
  if (!signature) throw CommandError("the update for " + target + " has no `signature`");
  if (!isHttpsUrl(*url)) throw CommandError("the package address must use https: " + *url);
  m.url = *url;
  m.signature = *signature;
  return m;
}

// Equal and older versions give nothing, so running the offered version ends the offer.
std::optional<UpdateManifest> newerRelease(UpdateManifest manifest, const std::string& running) {
  const auto offered = parseVersion(manifest.version);
  const auto current = parseVersion(running);
  // A running build without a proper version (a developer build) is never offered a release.
  if (!offered || !current || compareVersions(*offered, *current) <= 0) return std::nullopt;
  return manifest;
}

}  // namespace nivra
