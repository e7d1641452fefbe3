// The updater of a Linux copy: libsoup for HTTPS, libsodium for the signature, POSIX for the swap.
#include "updater_linux.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "core/minisign.h"
#include "core/update_edition.h"

namespace nivra {

namespace {

// The first request is hop 0, so up to five redirects are followed with six requests; a sixth
// redirect ends in "too many redirects".
constexpr int kMaxRedirects = 5;
constexpr std::size_t kChunk = 64 * 1024;
const char* kPrivateFolder = ".nivra-update";
const char* kKind = "binary";

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
// Takes over one reference, so it fits calls that return a new object, not borrowed pointers.
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Closes the descriptor on each way out of a scope, exceptions included. A negative value is
// allowed and means there is nothing to close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Takes ownership: the error is freed here, so the caller must not use it afterwards.
std::string takeError(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

GPtr<SoupSession> newSession(const std::string& caFile) {
  GPtr<SoupSession> session(soup_session_new_with_options("timeout", 30u, "idle-timeout", 30u, "user-agent",
                                                          "NivraPDFReader-updater", nullptr));
  // With a CA file the session trusts the authorities in that file in place of the system's;
  // without one the default database stays. The session keeps its own reference to the database.
  if (!caFile.empty()) {
    GError* error = nullptr;
    GPtr<GTlsDatabase> db(g_tls_file_database_new(caFile.c_str(), &error));
    if (!db) throw CommandError("cannot read the CA file " + caFile + ": " + takeError(error));
    soup_session_set_tls_database(session.get(), db.get());
  }
  return session;
}

// The message is kept beside the body because download() still reads its response headers.
struct Opened {
  GPtr<SoupMessage> message;
  GPtr<GInputStream> body;
  unsigned status = 0;
};

// Sends a GET and follows redirects by hand, so that each address is checked to be https first.
Opened openHttps(SoupSession* session, std::string url, const char* accept) {
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (!isHttpsUrl(url)) {
      throw CommandError(hop ? "refused a redirect to an address that is not https: " + url
                             : "the address must use https: " + url);
    }
    GPtr<SoupMessage> message(soup_message_new("GET", url.c_str()));
    if (!message) throw CommandError("invalid address: " + url);
    // Without this flag libsoup would follow a redirect itself, before isHttpsUrl() could look at
    // the target.
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept", accept);
    GError* error = nullptr;
    GPtr<GInputStream> body(soup_session_send(session, message.get(), nullptr, &error));
    if (!body) throw CommandError("cannot reach " + url + ": " + takeError(error));
    const unsigned status = soup_message_get_status(message.get());
    if (SOUP_STATUS_IS_REDIRECTION(status)) {
      const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
      if (!location) throw CommandError("a redirect without Location from " + url);
      GUri* next = g_uri_parse_relative(soup_message_get_uri(message.get()), location, static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
      if (!next) throw CommandError("a redirect to an invalid address: " + takeError(error));
      char* text = g_uri_to_string(next);
      url = text;
      g_free(text);
      g_uri_unref(next);
      g_input_stream_close(body.get(), nullptr, nullptr);
      continue;
    }
    // Other statuses, 404 included, are returned as they are; the callers judge them.
    return {std::move(message), std::move(body), status};
  }
  throw CommandError("too many redirects");
}

// Returns 0 only at the end of the stream, which ends the callers' loops. Errors throw, so a
// negative count never reaches the cast.
std::size_t readSome(GInputStream* in, char* buffer, std::size_t size) {
  GError* error = nullptr;
  const gssize n = g_input_stream_read(in, buffer, size, nullptr, &error);
  if (n < 0) throw CommandError("the download broke off: " + takeError(error));
  return static_cast<std::size_t>(n);
}

// write() may take fewer bytes than asked, so the pointer and the size move on by what was really
// written.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CommandError(sysError("cannot write the update", errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::string tooLarge(std::uint64_t cap) { return "the update is larger than " + std::to_string(cap) + " bytes"; }

bool ed25519Verify(std::string_view signature, std::string_view message, std::string_view key) {
  // libsodium gets bare pointers and reads 64 bytes of signature and 32 of key, so shorter input
  // must be turned away first.
  if (signature.size() != crypto_sign_BYTES || key.size() != crypto_sign_PUBLICKEYBYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

// minisign's prehash: BLAKE2b-512 of the whole file, read from the descriptor we wrote.
std::string blake2bOf(int fd) {
  crypto_generichash_state state;
  // No key and the largest digest, 64 bytes, which is the 512 bits minisign uses.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> buffer(1 << 20);
  off_t offset = 0;
  for (;;) {
    // pread takes its own offset. After the download the descriptor stands at the end of the file,
    // where a plain read() would return 0 at once.
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CommandError(sysError("cannot read the update", errno));
    }
    if (n == 0) break;
    crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    offset += n;
  }
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
  return digest;
}

// The file mapped read-only, for the legacy form that signs the bytes themselves.
class Mapped {
 public:
  explicit Mapped(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) throw CommandError(sysError("cannot read the update", errno));
    size_ = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file stays unmapped and view() returns an empty
    // view.
    if (size_ == 0) return;
    data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    // MAP_FAILED is not a null pointer, so it needs a test of its own.
    if (data_ == MAP_FAILED) {
      data_ = nullptr;
      throw CommandError(sysError("cannot read the update", errno));
    }
  }
  ~Mapped() {
    if (data_) ::munmap(data_, size_);
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  // The view points into the mapping and must not outlive this object.
  std::string_view view() const { return data_ ? std::string_view(static_cast<const char*>(data_), size_) : std::string_view(); }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// "/opt/a/b" gives "/opt/a"; "/b", or a name without a slash, gives "/".
std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

HttpsClient::Answer HttpsClient::get(const std::string& url, const char* accept, std::size_t maxBytes) const {
  auto session = newSession(caFile_);
  Opened opened = openHttps(session.get(), url, accept);
  Answer answer{opened.status, {}};
  char buffer[kChunk];
  while (std::size_t n = readSome(opened.body.get(), buffer, sizeof buffer)) {
    // Checked before appending, so the body never grows past maxBytes; exactly maxBytes is
    // accepted.
    if (answer.body.size() + n > maxBytes) throw CommandError("the answer from " + url + " is too large");
    answer.body.append(buffer, n);
  }
  return answer;
}

// Writes to a descriptor that stays the caller's to close. The cap is applied twice: to the
// announced length, to fail early, and to the bytes that really arrive, since a chunked answer
// announces none.
void HttpsClient::download(const std::string& url, int fd, std::uint64_t cap, const DownloadEvents& events) const {
  auto session = newSession(caFile_);
  Opened opened = openHttps(session.get(), url, "application/octet-stream, */*");
  if (!SOUP_STATUS_IS_SUCCESSFUL(opened.status)) {
    throw CommandError("Download request failed with status: " + std::to_string(opened.status));
  }
  SoupMessageHeaders* headers = soup_message_get_response_headers(opened.message.get());
  std::optional<std::uint64_t> length;
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    if (*length > cap) throw CommandError(tooLarge(cap));
  }
  // `length` is empty when the server sent no Content-Length.
  if (events.started) events.started(length);
  std::vector<char> buffer(kChunk);
  std::uint64_t total = 0;
  while (std::size_t n = readSome(opened.body.get(), buffer.data(), buffer.size())) {
    total += n;
    if (total > cap) throw CommandError(tooLarge(cap));
    writeAll(fd, buffer.data(), n);
    // Reports the size of this piece, not the running total.
    if (events.progress) events.progress(n);
  }
  // The data must be on disk before install() renames the file into place; otherwise a power cut
  // could leave an incomplete program under the final name.
  if (::fsync(fd) != 0) throw CommandError(sysError("cannot write the update", errno));
  if (events.finished) events.finished();
}

std::string runningBinaryPath() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the count. Linux appends "
  // (deleted)" to this link once the binary has been replaced, so the path has to be read before
  // an install.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return std::string(buffer, static_cast<std::size_t>(n));
}

LinuxUpdater::LinuxUpdater(UpdateConfig config, std::string runningVersion, std::string binaryPath,
                           std::uint64_t maxPackageBytes)
    : config_(std::move(config)), running_(std::move(runningVersion)), binaryPath_(std::move(binaryPath)),
      cap_(maxPackageBytes) {
  // sodium_init returns 1 when the library is already running; only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

LinuxUpdater::~LinuxUpdater() { discardPackage(); }

std::string LinuxUpdater::edition() const {
  if (binaryPath_.empty()) return "installed";
  // The folder's write permission is tested, not the file's, because install() replaces the binary
  // by a rename, which changes the folder.
  return desktopEditionFor(binaryPath_, ::access(parentOf(binaryPath_).c_str(), W_OK) == 0);
}

std::optional<UpdateOffer> LinuxUpdater::check() {
  std::lock_guard lock(busy_);
  if (config_.endpoint.empty()) throw CommandError("this build has no update address");
  const auto answer = HttpsClient(config_.caFile).get(config_.endpoint, "application/json", 1 << 20);
  // 204 is the endpoint's answer for "no update".
  if (answer.status == 204) return std::nullopt;
  if (!SOUP_STATUS_IS_SUCCESSFUL(answer.status)) {
    throw CommandError("update endpoint did not respond with a successful status code");
  }
  auto newer = newerRelease(parseManifest(answer.body, updateTarget(), kKind), running_);
  if (!newer) return std::nullopt;
  // The stored package belongs to the previous offer, so it goes before the new one is set. The
  // new id makes download() and install() refuse the old one. When nothing newer is found, the
  // earlier offer and its package stay.
  discardPackage();
  offer_ = UpdateOffer{nextId_++, std::move(*newer), running_};
  return offer_;
}

// The folder lies beside the binary, so that the rename in install() stays within one file system.
// The caller must close the returned descriptor.
int LinuxUpdater::openPrivateFolder() const {
  const std::string path = parentOf(binaryPath_) + "/" + kPrivateFolder;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw CommandError(sysError("cannot make the folder " + path, errno));
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw CommandError(sysError("cannot open the folder " + path, errno));
  // The check is made on the opened descriptor, and later calls work relative to it, so swapping
  // the path afterwards has no effect. An existing folder with mode 0750 is refused, not repaired.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    throw CommandError("the folder " + path + " is not private to this user");
  }
  return fd;
}

// Does nothing when no package is held, so it may be called repeatedly. It takes no lock itself:
// check(), download() and install() call it while holding busy_.
void LinuxUpdater::discardPackage() {
  if (packageFd_ < 0) return;
  ::close(packageFd_);
  packageFd_ = -1;
  try {
    Fd dir(openPrivateFolder());
    ::unlinkat(dir.get(), packageName_.c_str(), 0);
  } catch (const CommandError&) {
    // The folder is gone or not ours: nothing of ours is left to remove.
  }
  packageName_.clear();
}

void LinuxUpdater::download(std::uint32_t offerId, const DownloadEvents& events) {
  std::lock_guard lock(busy_);
  if (!offer_ || offer_->id != offerId) throw CommandError("the update is no longer current; check again");
  if (edition() != "portable") throw CommandError("this copy is updated by the system's package manager");
  discardPackage();
  Fd dir(openPrivateFolder());
  // Process 4321 with offer 2 gives "package-4321-2".
  const std::string name = "package-" + std::to_string(::getpid()) + "-" + std::to_string(offerId);
  ::unlinkat(dir.get(), name.c_str(), 0);  // a leftover of an earlier run; never written into
  const int fd = ::openat(dir.get(), name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw CommandError(sysError("cannot create the update file", errno));
  // Recorded before the transfer starts, so that discardPackage() can find and remove a partial
  // file if the download throws.
  packageFd_ = fd;
  packageName_ = name;
  try {
    HttpsClient(config_.caFile).download(offer_->manifest.url, fd, cap_, events);
  } catch (...) {
    discardPackage();
    throw;
  }
}

// Verifies first, then swaps the binary, and returns its path. Any failure up to the swap deletes
// the package, so another try needs a new download; the offer itself remains.
std::string LinuxUpdater::install(std::uint32_t offerId) {
  std::lock_guard lock(busy_);
  if (!offer_ || offer_->id != offerId) throw CommandError("the update is no longer current; check again");
  if (packageFd_ < 0) throw CommandError("the update has not been downloaded");
  try {
    const UpdateManifest& m = offer_->manifest;
    const PublicKey key = parsePublicKey(config_.publicKey);
    const Signature signature = parseSignature(m.signature);
    // Both forms read through the descriptor held since the download, not by opening the name
    // again.
    if (signature.form == SignedForm::Prehashed) {
      verifyRelease(key, signature, blake2bOf(packageFd_), m.version, ed25519Verify);
    } else {
      const Mapped file(packageFd_);
      verifyRelease(key, signature, file.view(), m.version, ed25519Verify);
    }
    if (!newerRelease(m, running_)) throw CommandError("the update is not newer than " + running_);
    // The file was created with mode 0600. It is made executable before the rename, so the final
    // path never names a program that cannot start.
    if (::fchmod(packageFd_, 0755) != 0) throw CommandError(sysError("cannot prepare the update", errno));
    Fd dir(openPrivateFolder());
    // The rename is atomic: the path names either the old program or the complete new one. The
    // running process keeps the old file open and is not disturbed.
    if (::renameat(dir.get(), packageName_.c_str(), AT_FDCWD, binaryPath_.c_str()) != 0) {
      throw CommandError(sysError("cannot replace " + binaryPath_, errno));
    }
    // Syncing the folder makes the rename itself last through a crash. A failure to open it is
    // ignored, because the swap has already happened.
    Fd parent(::open(parentOf(binaryPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0) ::fsync(parent.get());
  } catch (...) {
    discardPackage();
    throw;
  }
  ::close(packageFd_);
  // The file now lives under its final name, so only the descriptor is closed and nothing is
  // deleted. Clearing the offer makes a second install() with the same id fail.
  packageFd_ = -1;
  packageName_.clear();
  offer_.reset();
  return binaryPath_;
}

}  // namespace nivra
