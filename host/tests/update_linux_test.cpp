// The updater against a local HTTPS server with a test CA and a minisign key made at run time:
// a good release replaces the portable binary; every forged, older, unsafe or oversized one is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/errors.h"
#include "test_support.h"
#include "updater_linux.h"

namespace nivra {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

const std::string kSource = NIVRA_SOURCE_DIR;
constexpr std::uint64_t kCap = 1 << 20;

std::string base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) v |= (unsigned char)bytes[i + 2];
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[v & 63] : '=';
  }
  return out;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// One python HTTPS server; the port is read from its first line, so no waiting by time.
class Server {
 public:
  Server(const std::string& root, const std::string& cert, const std::string& key) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test process that dies before its teardown takes the server with it.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(out[1], 1);
      ::close(out[0]);
      const std::string script = kSource + "/scripts/update-server.py";
      ::execl("/usr/bin/python3", "python3", script.c_str(), "--root", root.c_str(), "--cert", cert.c_str(), "--key",
              key.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    if (!in || std::fscanf(in, "port %d", &port_) != 1) throw std::runtime_error("the update server did not start");
    std::fclose(in);
  }
  ~Server() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(port_) + "/" + path;
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class Updates : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    run(kSource + "/scripts/update-test-pki.sh " + dir_->path());
    std::filesystem::create_directory(*dir_ / "www");
    std::string package;
    for (int i = 0; i < 300000; ++i) package += static_cast<char>((static_cast<unsigned>(i) * 7919u) % 251u);
    writeFile(*dir_ / "www/new.bin", package);
    writeFile(*dir_ / "www/big.bin", std::string(kCap + 1, 'B'));
    trusted_ = new Server(*dir_ / "www", *dir_ / "server.pem", *dir_ / "server.key");
    rogue_ = new Server(*dir_ / "www", *dir_ / "rogue.pem", *dir_ / "rogue.key");
  }
  static void TearDownTestSuite() {
    delete trusted_;
    delete rogue_;
    delete dir_;
  }

  // The base64 text of a minisign signature of www/<file>, as a manifest carries it.
  static std::string sign(const std::string& file, const std::string& comment, const std::string& key = "minisign",
                          bool legacy = false) {
    const std::string out = *dir_ / "sig.minisig";
    run("minisign -S -s " + *dir_ / key + ".key" + (legacy ? " -l" : "") + " -m " + *dir_ / ("www/" + file) +
        " -x " + out + " -t '" + comment + "' >/dev/null");
    return base64(readFile(out));
  }

  static std::string publish(const std::string& name, const std::string& version, const std::string& url,
                             const std::string& signature) {
    const std::string body = R"({"version":")" + version + R"(","notes":"Fixes","platforms":{"linux-x86_64":{"url":")" +
                             url + R"(","signature":")" + signature + R"("}}})";
    writeFile(*dir_ / ("www/" + name), body);
    return trusted_->url(name);
  }

  // A portable copy in a fresh folder, running version 1.1.0.
  struct Install {
    TempDir folder;
    std::string binary = folder / "nivra-pdf-reader";
    Install() {
      writeFile(binary, "old binary");
      ::chmod(binary.c_str(), 0755);
    }
    LinuxUpdater updater(const std::string& endpoint) const {
      return LinuxUpdater(UpdateConfig{endpoint, base64(readFile(*dir_ / "minisign.pub")), "https://nivra.vn/pdf-reader",
                                       *dir_ / "ca.pem"},
                          "1.1.0", binary, kCap);
    }
    // Only the old binary and an empty private folder remain.
    void expectUntouched() const {
      EXPECT_EQ(readFile(binary), "old binary");
      const std::string priv = folder / ".nivra-update";
      if (std::filesystem::exists(priv)) {
        EXPECT_TRUE(std::filesystem::is_empty(priv));
      }
    }
  };

  static std::string errorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const CommandError& e) {
      return e.what();
    }
    return "";
  }

  static inline TempDir* dir_ = nullptr;
  static inline Server* trusted_ = nullptr;
  static inline Server* rogue_ = nullptr;
};

TEST_F(Updates, AGoodReleaseReplacesThePortableBinary) {
  const std::string good = readFile(*dir_ / "www/new.bin");
  struct Case {
    std::string name;
    bool legacy;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"prehashed", false, trusted_->url("new.bin")},
      {"legacy form", true, trusted_->url("new.bin")},
      {"https redirect", false, trusted_->url("redirect?to=" + trusted_->url("new.bin"))},
      {"no content length", false, trusted_->url("stream/new.bin")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    auto updater = install.updater(publish("good.json", "1.2.0", c.url, sign("new.bin", "version:1.2.0", "minisign", c.legacy)));
    EXPECT_EQ(updater.edition(), "portable");
    const auto offer = updater.check();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->manifest.version, "1.2.0");
    EXPECT_EQ(offer->manifest.notes, "Fixes");
    std::optional<std::uint64_t> length;
    std::uint64_t received = 0;
    int started = 0, finished = 0;
    updater.download(offer->id, {[&](auto l) { ++started, length = l; }, [&](std::size_t n) { received += n; },
                                 [&] { ++finished; }});
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(received, std::filesystem::file_size(*dir_ / "www/new.bin"));
    if (c.name == "no content length") {
      EXPECT_FALSE(length);
    } else {
      EXPECT_EQ(length, received);
    }
    EXPECT_EQ(updater.install(offer->id), install.binary);
    EXPECT_TRUE(readFile(install.binary) == good);
    struct stat st{};
    ASSERT_EQ(::stat(install.binary.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(std::filesystem::is_empty(install.folder / ".nivra-update"));
  }
}

TEST_F(Updates, ForgedOlderUnsafeOrOversizedReleasesAreRefused) {
  writeFile(*dir_ / "www/tampered.bin", [] {
    std::string bytes = readFile(*dir_ / "www/new.bin");
    bytes[bytes.size() / 2] ^= 1;
    return bytes;
  }());
  const std::string goodSig = sign("new.bin", "version:1.2.0");
  const std::string http = "http://127.0.0.1:" + std::to_string(trusted_->port()) + "/new.bin";
  enum Phase { AtCheck, AtDownload, AtInstall };
  struct Case {
    std::string name, endpoint;
    Phase phase;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"one changed byte", publish("m1.json", "1.2.0", trusted_->url("tampered.bin"), goodSig), AtInstall,
       "the package signature does not match"},
      {"wrong key id", publish("m2.json", "1.2.0", trusted_->url("new.bin"), sign("new.bin", "version:1.2.0", "other")),
       AtInstall, "the package is signed with key"},
      {"manifest and signature versions differ",
       publish("m3.json", "1.2.0", trusted_->url("new.bin"), sign("new.bin", "version:1.0.0")), AtInstall,
       "the signature is for version 1.0.0, the manifest offers 1.2.0"},
      {"signature names no version", publish("m4.json", "1.2.0", trusted_->url("new.bin"), sign("new.bin", "file:new.bin")),
       AtInstall, "the signature names no release version"},
      {"http package address", publish("m5.json", "1.2.0", http, goodSig), AtCheck, "the package address must use https"},
      {"redirect to http", publish("m6.json", "1.2.0", trusted_->url("redirect?to=" + http), goodSig), AtDownload,
       "refused a redirect to an address that is not https: http://127.0.0.1"},
      {"manifest from a certificate the CA did not issue", rogue_->url("good.json"), AtCheck, "cannot reach"},
      {"package from a certificate the CA did not issue", publish("m7.json", "1.2.0", rogue_->url("new.bin"), goodSig),
       AtDownload, "cannot reach"},
      {"certificate for another host name", trusted_->url("good.json", "localhost"), AtCheck, "cannot reach"},
      {"http manifest address", "http://127.0.0.1:" + std::to_string(trusted_->port()) + "/good.json", AtCheck,
       "the address must use https"},
      {"oversized with a length", publish("m8.json", "1.2.0", trusted_->url("big.bin"), goodSig), AtDownload,
       "the update is larger than 1048576 bytes"},
      {"oversized stream", publish("m9.json", "1.2.0", trusted_->url("stream/big.bin"), goodSig), AtDownload,
       "the update is larger than 1048576 bytes"},
      {"server failure", trusted_->url("status/500"), AtCheck, "update endpoint did not respond with a successful status code"},
      {"download failure", publish("m10.json", "1.2.0", trusted_->url("missing.bin"), goodSig), AtDownload,
       "Download request failed with status: 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    auto updater = install.updater(c.endpoint);
    std::optional<UpdateOffer> offer;
    std::string error = errorOf([&] { offer = updater.check(); });
    if (c.phase == AtCheck) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      install.expectUntouched();
      continue;
    }
    ASSERT_EQ(error, "");
    ASSERT_TRUE(offer);
    error = errorOf([&] { updater.download(offer->id, {}); });
    if (c.phase == AtInstall) {
      ASSERT_EQ(error, "");
      error = errorOf([&] { updater.install(offer->id); });
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    install.expectUntouched();
  }
}

TEST_F(Updates, NoOfferFor204TheSameOrAnOlderVersion) {
  const std::string sig = sign("new.bin", "version:1.1.0");
  for (const std::string& endpoint : {trusted_->url("status/204"), publish("same.json", "1.1.0", trusted_->url("new.bin"), sig),
                                      publish("older.json", "1.0.0", trusted_->url("new.bin"), sig)}) {
    SCOPED_TRACE(endpoint);
    Install install;
    auto updater = install.updater(endpoint);
    EXPECT_FALSE(updater.check());
  }
}

TEST_F(Updates, TryAgainAfterAFailedCheckDownloadsFreshBytes) {
  Install install;
  writeFile(*dir_ / "www/retry.bin", "truncated");
  auto updater = install.updater(publish("retry.json", "1.2.0", trusted_->url("retry.bin"), sign("new.bin", "version:1.2.0")));
  const auto offer = updater.check();
  ASSERT_TRUE(offer);
  updater.download(offer->id, {});
  EXPECT_EQ(errorOf([&] { updater.install(offer->id); }), "the package signature does not match");
  // The bad bytes are gone: installing again cannot reuse them.
  EXPECT_EQ(errorOf([&] { updater.install(offer->id); }), "the update has not been downloaded");
  install.expectUntouched();
  std::filesystem::copy_file(*dir_ / "www/new.bin", *dir_ / "www/retry.bin", std::filesystem::copy_options::overwrite_existing);
  updater.download(offer->id, {});
  updater.install(offer->id);
  EXPECT_TRUE(readFile(install.binary) == readFile(*dir_ / "www/new.bin"));
}

TEST_F(Updates, APrivateFolderThatOthersCanReachIsRefused) {
  Install install;
  const std::string priv = install.folder / ".nivra-update";
  ASSERT_EQ(::mkdir(priv.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(priv.c_str(), 0777), 0);
  auto updater = install.updater(publish("good.json", "1.2.0", trusted_->url("new.bin"), sign("new.bin", "version:1.2.0")));
  const auto offer = updater.check();
  ASSERT_TRUE(offer);
  EXPECT_EQ(errorOf([&] { updater.download(offer->id, {}); }), "the folder " + priv + " is not private to this user");
  EXPECT_EQ(readFile(install.binary), "old binary");
  EXPECT_TRUE(std::filesystem::is_empty(priv));
}

}  // namespace
}  // namespace nivra
