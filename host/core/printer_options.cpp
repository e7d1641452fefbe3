/*
 * Translates print settings to GTK's text keys and back. dialogPresets builds the starting values,
 * and readDialogAnswer lays the returned values over the settings that were sent, collecting the
 * remaining "cups-" options separately so they can be passed in again as printerOptions.
 */
#include "printer_options.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace nivra {

std::map<std::string, std::string> dialogPresets(const PrintSettings& settings,
                                                 const std::map<std::string, std::string>& printerOptions) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : printerOptions) out["cups-" + key] = value;
  // Zero copies is a possible setting but is presented as 1.
  out["n-copies"] = std::to_string(std::max<int>(1, settings.copies));
  out["collate"] = settings.collate ? "true" : "false";
  // GTK's horizontal duplex is CUPS's DuplexNoTumble: flip on the long edge.
  out["duplex"] = settings.duplex == 2 ? "horizontal" : settings.duplex == 3 ? "vertical" : "simplex";
  out["use-color"] = settings.color ? "true" : "false";
  out["orientation"] = settings.orientation == 2 ? "landscape" : "portrait";
  return out;
}

DialogAnswer readDialogAnswer(const std::map<std::string, std::string>& values, const PrintSettings& sent,
                              std::optional<std::uint16_t> paperId) {
  // Starting from what was sent is what keeps a setting whose key is absent. The printer's options
  // start empty, so the result holds only those in this answer.
  DialogAnswer a{sent, {}};
  auto get = [&](const char* key) -> const std::string* {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
  };
  if (paperId) a.settings.paperId = paperId;
  if (auto* v = get("orientation")) {
    if (*v == "landscape" || *v == "reverse-landscape") a.settings.orientation = 2;
    else if (*v == "portrait" || *v == "reverse-portrait") a.settings.orientation = 1;
  }
  if (auto* v = get("n-copies")) {
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    // The whole text must be a number that fits: "3x" or an overflowing value leaves the copies as
    // sent. Otherwise 0 becomes 1 and 12000 becomes 9999, which fits the 16-bit field.
    if (ec == std::errc() && end == v->data() + v->size()) a.settings.copies = static_cast<std::uint16_t>(n >= 2 ? std::min(n, 9999u) : 1);
  }
  if (auto* v = get("collate")) a.settings.collate = *v == "true";
  if (auto* v = get("duplex")) {
    // GTK's horizontal duplex is CUPS's DuplexNoTumble: flip on the long edge.
    if (*v == "horizontal") a.settings.duplex = 2;
    else if (*v == "vertical") a.settings.duplex = 3;
    else if (*v == "simplex") a.settings.duplex = 1;
  }
  // Only "false" turns colour off, whereas collation above is on only for "true".
  if (auto* v = get("use-color")) a.settings.color = *v != "false";
  // Paper, sides and colour travel in the settings of each job; only the rest is kept.
  static const std::set<std::string> fromSettings{"PageSize", "PageRegion", "Duplex", "ColorModel", "media", "sides",
                                                  "print-color-mode", "orientation-requested", "copies", "Collate"};
  for (const auto& [key, value] : values) {
    // A bare "cups-" is five characters long and names no option, so it is skipped too.
    if (key.rfind("cups-", 0) != 0 || key.size() <= 5) continue;
    const std::string option = key.substr(5);
    if (!fromSettings.count(option)) a.printerOptions[option] = value;
  }
  return a;
}

}  // namespace nivra
