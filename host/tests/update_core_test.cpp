// Versions, manifests, minisign keys and signatures, and the release checks over a stand-in verifier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/minisign.h"
#include "core/semver.h"
#include "core/update_edition.h"
#include "core/update_manifest.h"

namespace nivra {
namespace {

std::string base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
  }
  if (bytes.size() - i == 1) {
    const unsigned v = (unsigned char)bytes[i] << 16;
    out += {abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
  }
  return out;
}

const std::string kId = "\x01\x02\x03\x04\x05\x06\x07\x08";
const std::string kKey(32, 'K');
const std::string kSig(64, 'S');
const std::string kGlobal(64, 'G');

std::string keyFile(const std::string& alg = "Ed", const std::string& id = kId) {
  return "untrusted comment: minisign public key 0807060504030201\n" + base64(alg + id + kKey) + "\n";
}

std::string sigFile(const std::string& alg, const std::string& comment, const std::string& id = kId) {
  return "untrusted comment: signature from minisign secret key\n" + base64(alg + id + kSig) +
         "\ntrusted comment: " + comment + "\n" + base64(kGlobal) + "\n";
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

TEST(Versions, OrderFollowsSemanticVersioning) {
  struct Case {
    std::string a, b;
    int order;
  };
  const std::vector<Case> cases = {
      {"1.0.0", "1.0.0", 0},           {"1.0.1", "1.0.0", 1},         {"1.10.0", "1.9.0", 1},
      {"2.0.0", "10.0.0", -1},         {"1.0.0-alpha", "1.0.0", -1},  {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1}, {"1.0.0+build.5", "1.0.0+build.9", 0}, {"0.1.0", "0.0.99", 1},
      {"18446744073709551615.0.0", "1.0.0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    const auto a = parseVersion(c.a), b = parseVersion(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compareVersions(*a, *b), c.order);
    EXPECT_EQ(compareVersions(*b, *a), -c.order);
  }
}

TEST(Versions, MalformedTextsAreRefused) {
  for (const std::string text : {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b",
                                 "1.0.0+", "1.0.0 ", "1.-1.0", "1.0.x", "18446744073709551616.0.0", "1.0.0-é"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseVersion(text));
  }
}

TEST(Manifest, PicksThePlatformEntry) {
  const std::string sig = base64(sigFile("ED", "version:1.2.0"));
  struct Case {
    std::string name, body, url;
  };
  const std::vector<Case> cases = {
      {"plain target",
       R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://a.test/p","signature":"S"}}})", "https://a.test/p"},
      {"kind preferred",
       R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://a.test/p","signature":"S"},
           "linux-x86_64-binary":{"url":"https://a.test/bin","signature":"S"}}})", "https://a.test/bin"},
      {"top level", R"({"version":"1.2.0","url":"HTTPS://a.test/top","signature":"S"})", "HTTPS://a.test/top"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = parseManifest(c.body, "linux-x86_64", "binary");
    EXPECT_EQ(m.url, c.url);
    EXPECT_EQ(m.version, "1.2.0");
    EXPECT_EQ(m.signature, "S");
  }
  const auto full = parseManifest(R"({"version":"1.2.0","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z",
      "url":"https://a.test/x","signature":"S"})", "linux-x86_64", "binary");
  EXPECT_EQ(full.notes, "Fixes");
  EXPECT_EQ(full.pubDate, "2026-12-01T10:00:00Z");
}

TEST(Manifest, RefusesBrokenOrUnsafeManifests) {
  struct Case {
    std::string body, error;
  };
  const std::vector<Case> cases = {
      {"not json", "failed to deserialize update response: not JSON"},
      {"[]", "failed to deserialize update response: not an object"},
      {R"({"url":"https://a.test/x","signature":"S"})", "failed to deserialize update response: missing field `version`"},
      {R"({"version":"v2","url":"https://a.test/x","signature":"S"})", "failed to deserialize update response: invalid version v2"},
      {R"({"version":2,"url":"https://a.test/x","signature":"S"})", "failed to deserialize update response: `version` is not a string"},
      {R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"https://a.test/x","signature":"S"}}})",
       "the platform linux-x86_64 was not found in the response `platforms` object"},
      {R"({"version":"1.2.0","signature":"S"})", "the update for linux-x86_64 has no `url`"},
      {R"({"version":"1.2.0","url":"https://a.test/x"})", "the update for linux-x86_64 has no `signature`"},
      {R"({"version":"1.2.0","url":"http://a.test/x","signature":"S"})", "the package address must use https: http://a.test/x"},
      {R"({"version":"1.2.0","url":"file:///etc/passwd","signature":"S"})", "the package address must use https: file:///etc/passwd"},
      {R"({"version":"1.2.0","url":"https:///x","signature":"S"})", "the package address must use https: https:///x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(errorOf([&] { parseManifest(c.body, "linux-x86_64", "binary"); }), c.error);
  }
}

TEST(Manifest, OnlyAGreaterVersionIsOffered) {
  struct Case {
    std::string offered, running;
    bool offer;
  };
  const std::vector<Case> cases = {{"1.2.0", "1.1.9", true}, {"1.2.0", "1.2.0", false}, {"1.1.0", "1.2.0", false},
                                    {"1.2.0", "1.2.0-rc.1", true}, {"1.2.0", "dev", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered + " over " + c.running);
    UpdateManifest m;
    m.version = c.offered;
    EXPECT_EQ(newerRelease(m, c.running).has_value(), c.offer);
  }
}

TEST(MinisignKey, ReadsTheFileItsBase64AndTheKeyLine) {
  const std::string file = keyFile();
  for (const std::string& text : {file, base64(file), base64("Ed" + kId + kKey)}) {
    const PublicKey key = parsePublicKey(text);
    EXPECT_EQ(keyIdText(key.keyId), "0807060504030201");
    EXPECT_EQ(key.key, kKey);
  }
  EXPECT_EQ(base64(file).size(), 152u);
}

TEST(MinisignKey, RefusesMalformedKeys) {
  struct Case {
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {"", "public key: the key line is not a minisign key"},
      {base64("Ed" + kId + kKey.substr(1)), "public key: the key line is not a minisign key"},
      {keyFile("ED"), "public key: unsupported algorithm"},
      {"untrusted comment: x\n", "public key: expected a comment line and a key line"},
      {keyFile() + "extra\n", "public key: expected a comment line and a key line"},
      {base64("Ed" + kId + kKey) + "=", "public key: the key line is not a minisign key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf([&] { parsePublicKey(c.text); }), c.error);
  }
}

TEST(MinisignSignature, ReadsBothFormsFromFileOrBase64) {
  struct Case {
    std::string alg;
    SignedForm form;
  };
  for (const auto& c : std::vector<Case>{{"ED", SignedForm::Prehashed}, {"Ed", SignedForm::Legacy}}) {
    const std::string file = sigFile(c.alg, "timestamp:1\tversion:1.2.0");
    for (const std::string& text : {file, base64(file)}) {
      const Signature s = parseSignature(text);
      EXPECT_EQ(s.form, c.form);
      EXPECT_EQ(keyIdText(s.keyId), "0807060504030201");
      EXPECT_EQ(s.signature, kSig);
      EXPECT_EQ(s.globalSignature, kGlobal);
      EXPECT_EQ(s.trustedComment, "timestamp:1\tversion:1.2.0");
    }
  }
}

TEST(MinisignSignature, RefusesMalformedSignatures) {
  const std::string good = sigFile("ED", "version:1.2.0");
  struct Case {
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {"garbage", "signature: not a minisign file"},
      {sigFile("EX", "version:1"), "signature: unsupported algorithm"},
      {good.substr(0, good.rfind("trusted")), "signature: expected four lines"},
      {"untrusted comment: a\n" + base64("ED" + kId + kSig) + "\ncomment: x\n" + base64(kGlobal), "signature: the trusted comment is missing"},
      {"untrusted comment: a\n" + base64("ED" + kId) + "\ntrusted comment: x\n" + base64(kGlobal), "signature: the signature line is malformed"},
      {"untrusted comment: a\n" + base64("ED" + kId + kSig) + "\ntrusted comment: x\n" + base64("short"), "signature: the global signature is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf([&] { parseSignature(c.text); }), c.error);
  }
}

TEST(TrustedComment, NamesExactlyOneVersion) {
  struct Case {
    std::string comment;
    std::optional<std::string> version;
  };
  const std::vector<Case> cases = {
      {"version:1.2.0", "1.2.0"},
      {"timestamp:1700000000\tfile:nivra-pdf-reader\tversion:1.2.0\thashed", "1.2.0"},
      {"file:x version:2.0.0-rc.1", "2.0.0-rc.1"},
      {"timestamp:1700000000\tfile:nivra-pdf-reader\thashed", std::nullopt},
      {"version:1.2.0 version:1.3.0", std::nullopt},
      {"version:", std::nullopt},
      {"myversion:1.2.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(trustedCommentVersion(c.comment), c.version);
  }
}

TEST(ReleaseCheck, EveryPartMustHold) {
  const PublicKey key = parsePublicKey(keyFile());
  const std::string digest = "DIGEST";
  // Stands in for Ed25519: accepts the file signature over the digest and the global one over sig+comment.
  auto verifierFor = [&](const std::string& comment) {
    return [&, comment](std::string_view sig, std::string_view message, std::string_view pk) {
      if (pk != kKey) return false;
      if (sig == kSig) return message == digest;
      return sig == kGlobal && message == kSig + comment;
    };
  };
  struct Case {
    std::string name, comment, signedComment, id, message, version, error;
  };
  const std::string ok = "timestamp:1\tversion:1.2.0";
  const std::vector<Case> cases = {
      {"valid", ok, ok, kId, digest, "1.2.0", ""},
      {"wrong key id", ok, ok, std::string(8, '\x09'), digest, "1.2.0",
       "the package is signed with key 0909090909090909, expected 0807060504030201"},
      {"changed package", ok, ok, kId, "DIGESU", "1.2.0", "the package signature does not match"},
      {"edited comment", "timestamp:1\tversion:9.0.0", ok, kId, digest, "9.0.0", "the trusted comment signature does not match"},
      {"older signed release", "timestamp:1\tversion:1.0.0", "timestamp:1\tversion:1.0.0", kId, digest, "1.2.0",
       "the signature is for version 1.0.0, the manifest offers 1.2.0"},
      {"no version", "timestamp:1", "timestamp:1", kId, digest, "1.2.0", "the signature names no release version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Signature sig = parseSignature(sigFile("ED", c.comment, c.id));
    EXPECT_EQ(errorOf([&] { verifyRelease(key, sig, c.message, c.version, verifierFor(c.signedComment)); }), c.error);
  }
}

TEST(Edition, PackageManagedOrUnwritableCopiesAreInstalled) {
  struct Case {
    std::string path;
    bool writable;
    std::string edition;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/nivra-pdf-reader", true, "installed"},
      {"/usr/lib/nivra/nivra-pdf-reader", false, "installed"},
      {"/bin/nivra-pdf-reader", true, "installed"},
      {"/snap/nivra/1/bin/nivra-pdf-reader", true, "installed"},
      {"/app/bin/nivra-pdf-reader", true, "installed"},
      {"/usr/local/bin/nivra-pdf-reader", true, "portable"},
      {"/usr/local/bin/nivra-pdf-reader", false, "installed"},
      {"/home/an/Apps/nivra-pdf-reader", true, "portable"},
      {"/opt/nivra/nivra-pdf-reader", false, "installed"},
      {"/usrx/nivra-pdf-reader", true, "portable"},
      {"", true, "installed"},
      {"relative/nivra", true, "installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(desktopEditionFor(c.path, c.writable), c.edition);
  }
}

TEST(Base64, StrictDecoding) {
  EXPECT_EQ(decodeBase64("aGk="), "hi");
  EXPECT_EQ(decodeBase64(""), "");
  for (const std::string bad : {"aGk", "aG=k", "a===", "aGk=\n", "aGl=", "a!k="}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decodeBase64(bad));
  }
}

}  // namespace
}  // namespace nivra
