// The trust-anchor command: PEM bundles read strictly and within limits, the DER of each
// certificate byte for byte as openssl writes it, and the command's argument rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/trust_anchors.h"
#include "platform/linux/trust_store_linux.h"
#include "test_support.h"

namespace nivra {
namespace {

using test::expectError;
using test::InlineExecutor;
using test::readFile;
using test::TempDir;
using test::writeFile;

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

// A self-signed certificate made by openssl: its PEM and its DER.
struct Made {
  std::string pem, der;
};

Made makeCertificate(const TempDir& dir, const std::string& name, const std::string& key) {
  const std::string pem = dir / (name + ".pem");
  run("openssl req -x509 -newkey " + key + " -nodes -keyout " + dir / (name + ".key") + " -subj /CN=" + name +
      " -days 30 -out " + pem + " 2>/dev/null");
  run("openssl x509 -in " + pem + " -outform DER -out " + dir / (name + ".der"));
  return {readFile(pem), readFile(dir / (name + ".der"))};
}

TEST(TrustAnchors, CertificatesMatchOpensslByteForByte) {
  TempDir dir;
  const Made rsa = makeCertificate(dir, "RsaRoot", "rsa:2048");
  const Made ec = makeCertificate(dir, "EcRoot", "ec -pkeyopt ec_paramgen_curve:P-384");
  ASSERT_FALSE(rsa.der.empty());
  ASSERT_FALSE(ec.der.empty());
  const std::string junk = "# comment\n-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  const auto found = certificatesFromPem(rsa.pem + junk + ec.pem);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], rsa.der);
  EXPECT_EQ(found[1], ec.der);
  // And back: openssl reads our base64 as the same certificate.
  writeFile(dir / "ours.b64", base64Encode(found[1]));
  run("openssl base64 -d -A -in " + dir / "ours.b64" + " -out " + dir / "ours.der");
  EXPECT_EQ(readFile(dir / "ours.der"), ec.der);
}

TEST(TrustAnchors, SystemBundleCountAgreesWithOpenssl) {
  const std::string path = "/etc/ssl/certs/ca-certificates.crt";
  const std::string bundle = readFile(path);
  if (bundle.empty()) GTEST_SKIP() << "no system bundle at " << path;
  const std::string total = run("openssl storeutl -noout -certs " + path + " | tail -1");
  ASSERT_EQ(total.rfind("Total found: ", 0), 0u) << total;
  EXPECT_EQ(certificatesFromPem(bundle).size(), std::stoul(total.substr(13)));
}

TEST(TrustAnchors, MalformedBlocksAreSkippedAndLimitsHold) {
  TempDir dir;
  const Made good = makeCertificate(dir, "Good", "rsa:2048");
  const std::string body = good.pem.substr(good.pem.find('\n') + 1, good.pem.find("-----END") - good.pem.find('\n') - 1);
  const auto block = [](const std::string& b64) { return "-----BEGIN CERTIFICATE-----\n" + b64 + "-----END CERTIFICATE-----\n"; };
  struct Case {
    std::string name, pem;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"broken base64", block("MII$$$\n"), 0},
      {"data after the padding", block("MA==AAAA\n"), 0},
      {"not a SEQUENCE", block(base64Encode(std::string("\x04\x01\x00", 3)) + "\n"), 0},
      {"trailing bytes", block(base64Encode(good.der + "x") + "\n"), 0},
      {"short length in long form", block(base64Encode(std::string("\x30\x81\x01\x00", 4)) + "\n"), 0},
      {"no end line", "-----BEGIN CERTIFICATE-----\n" + body, 0},
      {"good between bad", block("!!\n") + good.pem + block("MA==\n"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(certificatesFromPem(c.pem).size(), c.count);
  }
  const std::string three = good.pem + good.pem + good.pem;
  EXPECT_THROW(certificatesFromPem(three, {three.size() - 1, 10, 64 * 1024}), CommandError);
  EXPECT_THROW(certificatesFromPem(three, {1 << 20, 2, 64 * 1024}), CommandError);
  EXPECT_THROW(certificatesFromPem(three, {1 << 20, 10, good.der.size() / 2}), CommandError);
  EXPECT_EQ(certificatesFromPem(three, {three.size(), 3, good.der.size()}).size(), 3u);
}

TEST(TrustAnchors, Base64MatchesTheStandardVectors) {
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) EXPECT_EQ(base64Encode(plain), encoded) << plain;
}

class FixedStore : public TrustStore {
 public:
  std::string readBundle(std::size_t) override {
    if (fail) throw CommandError("không tìm thấy kho chứng thư tin cậy của hệ thống");
    return bundle;
  }
  std::string bundle;
  bool fail = false;
};

TEST(TrustAnchors, CommandArgumentRules) {
  TempDir dir;
  const Made ca = makeCertificate(dir, "Anchor", "rsa:2048");
  InlineExecutor executor;
  Dispatcher d(executor);
  FixedStore store;
  store.bundle = ca.pem;
  registerTrustCommands(d, store, "main");
  const auto send = [&](const std::string& body, bool raw = false, const std::string& window = "main") {
    Request r;
    r.command = "trust_anchors";
    r.window = window;
    r.body = body;
    r.raw = raw;
    Reply answer;
    d.dispatch(std::move(r), [&](Reply reply) { answer = std::move(reply); });
    return answer;
  };
  const std::string expected = Json::array({base64Encode(ca.der)}).dump();
  for (const char* body : {"", "{}"}) {
    const Reply r = send(body);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, expected);
  }
  expectError(send(R"({"path":"/etc/shadow"})"), "trust_anchors không nhận tham số");
  EXPECT_EQ(send("[]").status, 400);
  expectError(send("bytes", true), "trust_anchors không nhận nội dung raw");
  EXPECT_EQ(send("{}", false, "other").status, 403);
  store.fail = true;
  expectError(send("{}"), "không tìm thấy kho chứng thư tin cậy của hệ thống");
}

TEST(TrustAnchors, LinuxStoreHonoursSslCertFile) {
  TempDir dir;
  writeFile(dir / "bundle.pem", "x");
  ::setenv("SSL_CERT_FILE", (dir / "bundle.pem").c_str(), 1);
  LinuxTrustStore store;
  EXPECT_EQ(store.readBundle(10), "x");
  EXPECT_THROW(store.readBundle(0), CommandError);
  ::setenv("SSL_CERT_FILE", (dir / "missing.pem").c_str(), 1);
  EXPECT_THROW(store.readBundle(10), CommandError);
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace nivra
