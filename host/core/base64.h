#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nivra {

// Strict standard base64 with padding; white space is not allowed. Empty when malformed.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace nivra
