#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nivra {

// A second instance's working directory and full argument list, sent to the first.
inline constexpr std::uint32_t kHandOffMagic = 1543;
inline constexpr std::uint32_t kHandOffLegacyMagic = 1542;  // "|"-separated, older senders
inline constexpr std::size_t kMaxHandOffPayload = 1024 * 1024;

struct HandOff {
  std::string cwd;
  std::vector<std::string> argv;  // program path first
};

// cwd, then "\0" + argument for every argument; no terminating NUL.
std::string encodeHandOff(const std::string& cwd, const std::vector<std::string>& argv);

// Empty for an unknown magic number, which is left alone.
std::optional<HandOff> decodeHandOff(std::uint32_t magic, const std::string& payload);

// On the socket: magic and payload length as little-endian 32-bit words, then the payload.
std::string frameHandOff(const std::string& payload);
bool readFrameHeader(const unsigned char header[8], std::uint32_t& magic, std::uint32_t& length);

}  // namespace nivra
