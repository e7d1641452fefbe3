#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatcher.h"

namespace nivra {

using DerBytes = std::string;

struct TrustLimits {
  std::size_t maxBundleBytes = 16 * 1024 * 1024;
  std::size_t maxCertificates = 4096;
  std::size_t maxCertificateBytes = 64 * 1024;
};

// The DER certificates of a PEM bundle, in order. A block that is not a certificate, whose
// base64 is broken, or whose bytes are not exactly one DER SEQUENCE is skipped; a bundle or a
// certificate over the limits is a CommandError.
std::vector<DerBytes> certificatesFromPem(std::string_view pem, const TrustLimits& limits = {});

std::string base64Encode(std::string_view bytes);

// Where the system keeps the certificates it trusts; one implementation per platform.
class TrustStore {
 public:
  virtual ~TrustStore() = default;
  // The PEM bundle's text; throws CommandError when there is none.
  virtual std::string readBundle(std::size_t maxBytes) = 0;
};

// `trust_anchors`: takes no arguments and answers the system's anchors as base64 DER strings.
void registerTrustCommands(Dispatcher& dispatcher, TrustStore& store, const std::string& window);

}  // namespace nivra
