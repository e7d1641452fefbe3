/*
 * Packs a working directory and an argument list into one byte string and unpacks it on the
 * receiving side. frameHandOff puts the header before what encodeHandOff built; readFrameHeader
 * recovers magic and length, and decodeHandOff picks the separator by the magic.
 */
#include "handoff.h"

#include "text.h"

namespace nivra {

namespace {

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(sep, start);
    // Empty pieces are kept: "a||b" gives three parts and empty text gives one, so decodeHandOff
    // can call front() on any result.
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

void putU32(std::string& out, std::uint32_t v) {
  // The lowest byte goes first whatever the host's byte order: 1543 (0x0607) becomes 07 06 00 00.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t getU32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

}  // namespace

std::string encodeHandOff(const std::string& cwd, const std::vector<std::string>& argv) {
  std::string out = cwd;
  for (const auto& arg : argv) {
    out += '\0';
    out += arg;
  }
  return out;
}

std::optional<HandOff> decodeHandOff(std::uint32_t magic, const std::string& payload) {
  std::vector<std::string> parts;
  if (magic == kHandOffMagic) {
    parts = split(toUtf8Lossy(payload), '\0');
  } else if (magic == kHandOffLegacyMagic) {
    // The legacy list ends at the first NUL; without one, the whole payload is used.
    const std::string head = payload.substr(0, payload.find('\0'));
    parts = split(toUtf8Lossy(head), '|');
  } else {
    return std::nullopt;
  }
  HandOff h;
  h.cwd = parts.front();
  h.argv.assign(parts.begin() + 1, parts.end());
  return h;
}

std::string frameHandOff(const std::string& payload) {
  std::string out;
  putU32(out, kHandOffMagic);
  putU32(out, static_cast<std::uint32_t>(payload.size()));
  return out + payload;
}

bool readFrameHeader(const unsigned char header[8], std::uint32_t& magic, std::uint32_t& length) {
  magic = getU32(header);
  length = getU32(header + 4);
  return length <= kMaxHandOffPayload;
}

}  // namespace nivra
