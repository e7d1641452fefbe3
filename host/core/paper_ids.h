#pragma once

// Paper ids for CUPS media names. The UI keeps a paper per printer across runs, so the same
// name must always give the same id: well-known sizes keep the numbers printer drivers use
// elsewhere, any other name is hashed into the range above them.

#include <cstdint>
#include <string_view>

namespace nivra {

inline constexpr std::uint16_t kFirstHashedPaperId = 512;

std::uint16_t paperIdForMedia(std::string_view pwgName);

}  // namespace nivra
