#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/update_config.h"
#include "core/update_manifest.h"

namespace nivra {

inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{512} << 20;

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> contentLength)> started;
  std::function<void(std::size_t chunkLength)> progress;
  std::function<void()> finished;
};

// HTTPS through libsoup with certificate and host-name checks; every address, each redirect
// included, must be https. A TLS failure is an error, never a fallback.
class HttpsClient {
 public:
  explicit HttpsClient(std::string caFile) : caFile_(std::move(caFile)) {}
  struct Answer {
    unsigned status = 0;
    std::string body;
  };
  // The whole answer, refused above `maxBytes`.
  Answer get(const std::string& url, const char* accept, std::size_t maxBytes) const;
  // Streams a 2xx answer into `fd`, refused above `cap` bytes.
  void download(const std::string& url, int fd, std::uint64_t cap, const DownloadEvents& events) const;

 private:
  std::string caFile_;
};

// The update offered by the last check.
struct UpdateOffer {
  std::uint32_t id = 0;
  UpdateManifest manifest;
  std::string currentVersion;
};

// Finds, fetches, verifies and puts in place a new release of a portable copy. Operations run one
// at a time on worker threads. The package lives in a private 0700 folder beside the binary, so the
// final rename stays on one file system and nobody else can swap the file between check and use.
class LinuxUpdater {
 public:
  LinuxUpdater(UpdateConfig config, std::string runningVersion, std::string binaryPath,
               std::uint64_t maxPackageBytes = kMaxPackageBytes);
  ~LinuxUpdater();
  LinuxUpdater(const LinuxUpdater&) = delete;
  LinuxUpdater& operator=(const LinuxUpdater&) = delete;

  // "installed" or "portable" for this binary.
  std::string edition() const;
  // Nothing when there is no newer release (204, same or older version).
  std::optional<UpdateOffer> check();
  void download(std::uint32_t offerId, const DownloadEvents& events);
  // Verifies the package as it lies on disk and renames it over the binary. A failed check throws
  // the bytes away, so the next attempt downloads again. Returns the binary path to execute.
  std::string install(std::uint32_t offerId);

  const std::string& binaryPath() const { return binaryPath_; }

 private:
  void discardPackage();
  int openPrivateFolder() const;

  UpdateConfig config_;
  std::string running_;
  std::string binaryPath_;
  std::uint64_t cap_;
  std::mutex busy_;  // one operation at a time; held across its network and file work
  std::optional<UpdateOffer> offer_;
  std::uint32_t nextId_ = 1;
  int packageFd_ = -1;
  std::string packageName_;
};

// The running program's resolved path, "" when unknown.
std::string runningBinaryPath();

}  // namespace nivra
