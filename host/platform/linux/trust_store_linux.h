#pragma once

#include "core/trust_anchors.h"

namespace nivra {

// The distribution's CA bundle: $SSL_CERT_FILE when set, else the first of the usual places.
class LinuxTrustStore : public TrustStore {
 public:
  std::string readBundle(std::size_t maxBytes) override;
};

}  // namespace nivra
