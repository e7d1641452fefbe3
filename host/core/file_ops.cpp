/*
 * Reads whole files and replaces file contents through POSIX calls, raising CommandError with the
 * system's text when a required step fails. A replacement is written to a temporary sibling,
 * flushed, closed and only then renamed over the target. That order matters: if a step fails once
 * the temporary exists, it is unlinked and the old target keeps its contents.
 */
#include "file_ops.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors.h"

namespace nivra {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership and leaves -1 behind, so the destructor will not close the descriptor
  // again.
  int release() { int f = fd_; fd_ = -1; return f; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

[[noreturn]] void throwErrno(int code) { throw CommandError(osErrorText(code)); }

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal interrupted the call before any byte was written, so the same range is tried
      // again.
      if (errno == EINTR) continue;
      throwErrno(errno);
    }
    // write may take fewer bytes than asked: if 4 of 10 are taken, the next pass starts at offset
    // 4 with 6 left.
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string temporaryPathFor(std::string_view target) {
  const auto slash = target.rfind('/');
  // Only the last component is searched, so the dot in "/a.b/notes" is not mistaken for an
  // extension.
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view name = target.substr(nameStart);
  const auto dot = name.rfind('.');
  std::string out(target);
  if (dot != std::string_view::npos && dot != 0) out.resize(nameStart + dot);
  return out + ".pdf.nivra-tmp";
}

void refuseNul(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) throw CommandError("file name contained an unexpected NUL byte");
}

std::string readWholeFile(const std::string& path) {
  refuseNul(path);
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throwErrno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throwErrno(errno);
  // Opening a directory read-only succeeds, so it has to be refused explicitly.
  if (S_ISDIR(st.st_mode)) throwErrno(EISDIR);
  std::string data;
  // The size is only a hint; the loop reads to end of file, so a file that grows or reports 0 is
  // still read in full.
  if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

void replaceFileContents(const std::string& target, std::string_view bytes) {
  refuseNul(target);
  std::string real = target;
  struct stat linkInfo {};
  // rename replaces a link instead of following it, so the temporary path and the rename both use
  // the resolved path.
  if (::lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
      real = resolved;
      std::free(resolved);
    }
  }
  struct stat existing {};
  const bool hadTarget = ::stat(real.c_str(), &existing) == 0;

  const std::string tmp = temporaryPathFor(real);
  // A leftover from an interrupted write is ours to replace; a link planted there is never followed.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) throwErrno(errno);
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) throwErrno(errno);
  try {
    // The owner is set before the mode because changing the owner can clear the set-user-ID and
    // set-group-ID bits.
    if (hadTarget && S_ISREG(existing.st_mode)) {
      // A private file must not become readable by others through the replace.
      (void)::fchown(fd.get(), existing.st_uid, existing.st_gid);
      (void)::fchmod(fd.get(), existing.st_mode & 07777);
    }
    writeAll(fd.get(), bytes);
    if (::fsync(fd.get()) != 0) throwErrno(errno);
    // Released before closing, so a failed close is not repeated by the reset in the handler
    // below.
    if (::close(fd.release()) != 0) throwErrno(errno);
  } catch (...) {
    fd.reset();
    ::unlink(tmp.c_str());
    throw;
  }
  if (::rename(tmp.c_str(), real.c_str()) != 0) {
    // Saved first because unlink may overwrite errno.
    const int code = errno;
    ::unlink(tmp.c_str());
    throwErrno(code);
  }
  Fd dir(::open(directoryOf(real).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
}

}  // namespace nivra
