/*
 * Turns a PEM bundle into DER certificates and answers them to the page as base64 strings. The
 * command handler reads the bundle from the store, the parser cuts out the blocks between the
 * markers, and a block is kept once it decodes and its outer DER framing fits. The fields inside a
 * certificate are not looked at.
 */
#include "trust_anchors.h"

#include <array>

#include "base64.h"
#include "errors.h"

namespace nivra {

namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

// Base64 with white space between groups; false on any other byte or a bad ending.
bool base64Decode(std::string_view text, DerBytes& out) {
  std::string packed;
  packed.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') packed.push_back(c);
  }
  auto decoded = decodeBase64(packed);
  if (!decoded) return false;
  out += *decoded;
  return true;
}

// One SEQUENCE whose definite length spans exactly the bytes.
bool isOneDerSequence(const DerBytes& der) {
  if (der.size() < 2 || static_cast<unsigned char>(der[0]) != 0x30) return false;
  const auto first = static_cast<unsigned char>(der[1]);
  std::size_t header = 2;
  std::size_t length = first;
  // The top bit marks the long form, where the low seven bits count the length bytes that follow.
  // For 30 82 01 0A, n is 2, length becomes 266 and header 4, so the whole must be 270 bytes.
  if (first & 0x80) {
    const std::size_t n = first & 0x7f;
    // n == 0 is the indefinite form, which DER does not allow.
    if (n == 0 || n > 4 || der.size() < 2 + n) return false;
    length = 0;
    for (std::size_t i = 0; i < n; ++i) length = (length << 8) | static_cast<unsigned char>(der[2 + i]);
    if (length < 128) return false;  // not the shortest form
    header += n;
  }
  return header + length == der.size();
}

}  // namespace

std::vector<DerBytes> certificatesFromPem(std::string_view pem, const TrustLimits& limits) {
  if (pem.size() > limits.maxBundleBytes) throw CommandError("tệp chứng thư tin cậy quá lớn");
  std::vector<DerBytes> out;
  std::size_t at = 0;
  while ((at = pem.find(kBegin, at)) != std::string_view::npos) {
    const std::size_t bodyStart = at + kBegin.size();
    const std::size_t end = pem.find(kEnd, bodyStart);
    // A begin marker with no end marker after it stops the scan; certificates found before it are
    // kept.
    if (end == std::string_view::npos) break;
    // Moved before the checks, so that continue goes on with the next block.
    at = end + kEnd.size();
    const std::string_view body = pem.substr(bodyStart, end - bodyStart);
    // Base64 with its line ends is under twice the bytes it carries.
    if (body.size() > 2 * limits.maxCertificateBytes) throw CommandError("chứng thư tin cậy quá lớn");
    DerBytes der;
    if (!base64Decode(body, der) || !isOneDerSequence(der)) continue;
    if (der.size() > limits.maxCertificateBytes) throw CommandError("chứng thư tin cậy quá lớn");
    // Tested before the push, so exactly maxCertificates are accepted and one more throws.
    if (out.size() == limits.maxCertificates) throw CommandError("quá nhiều chứng thư tin cậy");
    out.push_back(std::move(der));
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  // One byte left gives two digits and "==", two give three digits and "="; the single byte 0x4D
  // becomes "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

void registerTrustCommands(Dispatcher& dispatcher, TrustStore& store, const std::string& window) {
  // The handler keeps this pointer, so the store must outlive the registered command.
  TrustStore* source = &store;
  dispatcher.add("trust_anchors", Runs::Worker, [source](const Call& c) {
    if (c.raw()) throw CommandError("trust_anchors không nhận nội dung raw");
    const std::string& body = c.body();
    if (!body.empty()) {
      // With exceptions off, broken JSON comes back as a discarded value, which is not an object
      // and gets the same refusal.
      const Json args = Json::parse(body, nullptr, false);
      if (!args.is_object() || !args.empty()) throw CommandError("trust_anchors không nhận tham số");
    }
    const TrustLimits limits;
    Json out = Json::array();
    for (const auto& der : certificatesFromPem(source->readBundle(limits.maxBundleBytes), limits)) out.push_back(base64Encode(der));
    return Reply::json(out);
  });
  dispatcher.allow(window, "trust_anchors");
}

}  // namespace nivra
