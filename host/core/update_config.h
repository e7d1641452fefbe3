#pragma once

#include <string>

namespace nivra {

// The updater's build-time configuration (CMake options NIVRA_UPDATE_*).
struct UpdateConfig {
  std::string endpoint;      // https address of latest.json; empty: this build never checks
  std::string publicKey;     // base64 of the minisign public key file
  std::string releasesPage;  // the page opened for a manual update
  std::string caFile;        // trusted CA bundle for tests; empty: the system's
};

const UpdateConfig& buildUpdateConfig();

}  // namespace nivra
