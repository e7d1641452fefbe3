/*
 * Loads a whole certificate bundle into a string, within the caller's size limit. Among the fixed
 * paths an unreadable file is passed over, but an oversized one ends the search with an error.
 */
#include "trust_store_linux.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/errors.h"

namespace nivra {

namespace {

constexpr const char* kBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",  // Debian, Ubuntu
    "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",              // openSUSE
    "/etc/ssl/cert.pem",                   // Alpine, Arch
};

// Opening at the end gives the size before anything is allocated. False lets the caller try
// another path.
bool readAtMost(const std::string& path, std::size_t maxBytes, std::string& out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  if (static_cast<std::size_t>(size) > maxBytes) throw CommandError("tệp chứng thư tin cậy quá lớn");
  in.seekg(0);
  out.assign(static_cast<std::size_t>(size), '\0');
  return static_cast<bool>(in.read(out.data(), size));
}

}  // namespace

std::string LinuxTrustStore::readBundle(std::size_t maxBytes) {
  std::string out;
  if (const char* chosen = std::getenv("SSL_CERT_FILE"); chosen && *chosen) {
    if (readAtMost(chosen, maxBytes, out)) return out;
    // A file named by the user is not silently replaced with a system bundle.
    throw CommandError(std::string("không đọc được kho chứng thư tin cậy: ") + chosen);
  }
  for (const char* path : kBundles) {
    if (readAtMost(path, maxBytes, out)) return out;
  }
  throw CommandError("không tìm thấy kho chứng thư tin cậy của hệ thống");
}

}  // namespace nivra
