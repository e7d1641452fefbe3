#pragma once

// What the platform's printer options screen answers, as key/value text, read back into
// settings; keys of the printer's own options are kept for the settings cache.

#include <map>
#include <optional>
#include <string>

#include "print_settings.h"

namespace nivra {

struct DialogAnswer {
  PrintSettings settings;
  // The printer's own options (quality, tray, finishing), by their CUPS names.
  std::map<std::string, std::string> printerOptions;
};

// What the screen starts with: the dialog's copies, collation, sides and colour as GTK's print
// settings keys, followed by the printer's own options kept from earlier answers as "cups-<option>".
std::map<std::string, std::string> dialogPresets(const PrintSettings& settings,
                                                 const std::map<std::string, std::string>& printerOptions);

// `values` uses GTK's print settings keys ("n-copies", "collate", "duplex", "use-color",
// "orientation", and "cups-<option>" for the printer's own). A missing or unknown value keeps
// what was sent.
DialogAnswer readDialogAnswer(const std::map<std::string, std::string>& values, const PrintSettings& sent,
                              std::optional<std::uint16_t> paperId);

}  // namespace nivra
