#pragma once

#include <cstdint>
#include <optional>

#include "args.h"

namespace nivra {

struct PrintSettings {
  std::optional<std::uint16_t> paperId;
  std::uint8_t orientation = 1;
  std::uint16_t copies = 1;
  bool collate = false;
  std::uint8_t duplex = 1;
  bool color = true;
};

// Decodes the object under `key`; any fault is an ArgError naming `key`.
PrintSettings decodePrintSettings(const Args& args, const char* key);
Json toJson(const PrintSettings& settings);

}  // namespace nivra
