/*
 * Decides at start-up whether this process runs on or hands its arguments to one already running.
 * acquireOrForward() tries a lock in the folder that runtimeDirectory() picks: the winner binds
 * the socket, the loser connects to it, sends one framed message and waits for a one-byte answer.
 * listen() must come after that; it gives the bound socket to a GLib service, whose callbacks read
 * the 8-byte header, then the payload, and then call the handler. Both ends compare user ids
 * before any argument is exchanged.
 */
#include "single_instance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "core/app_identity.h"

namespace nivra::linux_host {

namespace {

// 40 attempts, 25 ms apart, make the 1000 ms named in the message of forward(). The retries bridge
// the gap in which the first instance holds the lock but has not bound its socket yet.
constexpr int kFindAttempts = 40;
constexpr int kFindIntervalMs = 25;
constexpr int kForwardTimeoutMs = 10000;

// A folder only this user can enter; a folder owned by someone else is never used.
bool ensurePrivateDir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // lstat does not follow a symbolic link, so a link planted under this name fails the S_ISDIR
  // test. The test also covers the EEXIST case, where somebody else may have made the entry.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  // Group and other bits are removed from an older folder: 0755 & 077 leaves 055, so it is set
  // back to 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

// The kernel supplies these credentials, so the other end cannot choose them. The sender checks
// them before it sends, the receiver before it reads.
bool peerIsSameUser(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit as well. With the 108 bytes of Linux the longest path is 107
  // characters; a longer one is refused, not cut short.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A stream socket may take only part of the data, so the loop goes on from `done`. MSG_NOSIGNAL
// turns a closed peer into an error return; without it SIGPIPE could end the process.
bool sendAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Returns a connected descriptor that the caller must close, or -1. Each attempt uses a new
// socket, because POSIX leaves the state of a socket unspecified after a failed connect.
int connectWithRetries(const std::string& socketPath) {
  sockaddr_un addr{};
  if (!fillAddress(socketPath, addr)) return -1;
  for (int attempt = 0; attempt < kFindAttempts; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(kFindIntervalMs));
  }
  return -1;
}

void forward(const std::string& socketPath, const std::string& cwd, const std::vector<std::string>& argv) {
  const int fd = connectWithRetries(socketPath);
  if (fd < 0) {
    std::fprintf(stderr,
                 "single_instance detected an existing instance mutex, but the target window was not found within "
                 "1000ms\n");
    return;
  }
  // 10000 ms become 10 whole seconds. The limit applies to each blocking send or receive, so a
  // running instance that hangs cannot hold this process for ever.
  timeval tv{kForwardTimeoutMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  bool ok = peerIsSameUser(fd);
  int error = ok ? 0 : EPERM;
  if (ok) {
    const std::string payload = encodeHandOff(cwd, argv);
    ok = payload.size() <= kMaxHandOffPayload && sendAll(fd, frameHandOff(payload));
    if (!ok) error = errno ? errno : EMSGSIZE;
  }
  char ack = 0;
  // Only the arrival of one byte counts, not its value. Zero means that the other end closed
  // without acknowledging.
  if (ok && ::recv(fd, &ack, 1, 0) != 1) {
    ok = false;
    error = errno ? errno : ECONNRESET;
  }
  if (!ok) {
    std::fprintf(stderr, "single_instance failed to forward arguments to the running instance within %dms (error %d)\n",
                 kForwardTimeoutMs, error);
  }
  ::close(fd);
}

}  // namespace

// Processes must arrive at the same folder to find each other, so the choice depends only on the
// environment and the user id. A relative XDG_RUNTIME_DIR is ignored. For user 1000 the fallback
// ends in "-1000"; an empty result means that neither folder was usable.
std::string SingleInstance::runtimeDirectory() {
  const std::string id = kAppIdentifier;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
    const std::string dir = std::string(xdg) + "/" + id;
    if (ensurePrivateDir(dir)) return dir;
  }
  const std::string dir = "/tmp/" + id + "-" + std::to_string(::getuid());
  return ensurePrivateDir(dir) ? dir : std::string();
}

std::unique_ptr<SingleInstance> SingleInstance::acquireOrForward(const std::string& cwd,
                                                                 const std::vector<std::string>& argv) {
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  const std::string dir = runtimeDirectory();
  if (dir.empty()) {
    std::fprintf(stderr, "single_instance: no private runtime folder; running without the single-instance guard\n");
    return self;
  }
  const std::string base = dir + "/" + kAppIdentifier;
  self->socketPath_ = base + "-sic.sock";
  // O_CLOEXEC keeps programs started from here from inheriting the descriptor, which would keep
  // the lock held after this process ends.
  self->lockFd_ = ::open((base + "-sim.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (self->lockFd_ < 0) {
    std::fprintf(stderr, "single_instance: cannot open the lock: %s\n", std::strerror(errno));
    return self;
  }
  // LOCK_NB makes a later launch fail at once and go on to forward(), where it would otherwise
  // wait for the first instance to exit.
  if (::flock(self->lockFd_, LOCK_EX | LOCK_NB) != 0) {
    forward(self->socketPath_, cwd, argv);
    self->socketPath_.clear();  // the socket is the running instance's
    return nullptr;
  }
  // We hold the lock, so any socket file left here belongs to a process that is gone.
  ::unlink(self->socketPath_.c_str());
  sockaddr_un addr{};
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && fillAddress(self->socketPath_, addr) &&
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0) {
    ::chmod(self->socketPath_.c_str(), 0600);
    // From here the kernel queues connections, even before listen() is called; their senders wait
    // for the acknowledgement within their timeout.
    self->socketFd_ = fd;
  } else {
    std::fprintf(stderr, "single_instance: cannot listen on %s: %s\n", self->socketPath_.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
  }
  return self;
}

// The signal handler gets the address of `onHandOff`, so this object must stay in place while the
// service can deliver connections.
struct SingleInstance::Listener {
  GSocketService* service = nullptr;
  std::function<void(HandOff)> onHandOff;
};

namespace {

// State of one connection between callbacks. It holds the buffers the asynchronous reads fill, so
// it lives on the heap until a failed read or finishIncoming() deletes it.
struct Incoming {
  GSocketConnection* connection = nullptr;
  SingleInstance* owner = nullptr;
  std::function<void(HandOff)>* onHandOff = nullptr;
  unsigned char header[8]{};
  std::uint32_t magic = 0;
  std::string payload;

  ~Incoming() { g_object_unref(connection); }
};

void finishIncoming(Incoming* in) {
  // The acknowledgement tells the sender it may exit; its loss is harmless.
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(in->connection));
  static const char ack = 1;
  g_output_stream_write_all(out, &ack, 1, nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(in->connection), nullptr, nullptr);
  auto decoded = decodeHandOff(in->magic, in->payload);
  // The pointer is copied out because `in` is deleted before the call. The function itself belongs
  // to the Listener.
  auto* onHandOff = in->onHandOff;
  delete in;
  if (decoded && *onHandOff) (*onHandOff)(std::move(*decoded));
}

void onPayload(GObject* source, GAsyncResult* result, gpointer data) {
  auto* in = static_cast<Incoming*>(data);
  gsize read = 0;
  // At an early end of stream read_all still reports success, with a smaller count, so the count
  // must be compared too.
  if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &read, nullptr) || read != in->payload.size()) {
    delete in;
    return;
  }
  finishIncoming(in);
}

void onHeader(GObject* source, GAsyncResult* result, gpointer data) {
  auto* in = static_cast<Incoming*>(data);
  gsize read = 0;
  std::uint32_t length = 0;
  if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &read, nullptr) || read != 8 ||
      !readFrameHeader(in->header, in->magic, length)) {
    delete in;
    return;
  }
  in->payload.resize(length);
  // An empty payload needs no second read and is finished right away.
  if (length == 0) return finishIncoming(in);
  g_input_stream_read_all_async(G_INPUT_STREAM(source), in->payload.data(), length, G_PRIORITY_DEFAULT, nullptr,
                                onPayload, in);
}

gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* onHandOff = static_cast<std::function<void(HandOff)>*>(data);
  GSocket* socket = g_socket_connection_get_socket(connection);
  if (!peerIsSameUser(g_socket_get_fd(socket))) {
    std::fprintf(stderr, "single_instance: refused a hand-off from another user\n");
    return TRUE;
  }
  auto* in = new Incoming{};
  // The service drops its own reference after the signal, so one is taken here for the reads;
  // ~Incoming gives it back. A refused peer gets none and is disconnected.
  in->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
  in->onHandOff = onHandOff;
  g_input_stream_read_all_async(g_io_stream_get_input_stream(G_IO_STREAM(connection)), in->header, 8,
                                G_PRIORITY_DEFAULT, nullptr, onHeader, in);
  return TRUE;
}

}  // namespace

void SingleInstance::listen(std::function<void(HandOff)> onHandOff) {
  // Without a bound socket there is nothing to serve, and the program runs on without hand-offs.
  if (socketFd_ < 0) return;
  listener_ = std::make_unique<Listener>();
  listener_->onHandOff = std::move(onHandOff);
  GError* error = nullptr;
  GSocket* socket = g_socket_new_from_fd(socketFd_, &error);
  if (!socket) {
    std::fprintf(stderr, "single_instance: %s\n", error->message);
    g_error_free(error);
    return;
  }
  socketFd_ = -1;  // owned by the GSocket now
  listener_->service = g_socket_service_new();
  g_socket_listener_add_socket(G_SOCKET_LISTENER(listener_->service), socket, nullptr, nullptr);
  // The listener keeps its own reference to the socket.
  g_object_unref(socket);
  g_signal_connect(listener_->service, "incoming", G_CALLBACK(onIncoming), &listener_->onHandOff);
  g_socket_service_start(listener_->service);
}

void SingleInstance::release() {
  if (listener_ && listener_->service) {
    g_socket_service_stop(listener_->service);
    g_socket_listener_close(G_SOCKET_LISTENER(listener_->service));
  }
  if (socketFd_ >= 0) ::close(socketFd_);
  socketFd_ = -1;
  // The path is removed while the lock is still held. After the lock is let go, a new process
  // could already have bound its own socket there, and this call would delete it.
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

SingleInstance::~SingleInstance() { release(); }

}  // namespace nivra::linux_host
