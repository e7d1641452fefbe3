// Minisign keys and signatures: parsing, and the checks a release must pass before it is installed.
#include "minisign.h"

#include <cstdio>
#include <vector>

#include "errors.h"

namespace nivra {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Returns views into the text without copying, so the text must outlive them. A CR before a line
// feed is dropped, and empty lines are removed at the end but kept in between, because both
// parsers test for an exact number of lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// substr shortens to what is there, so text shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return std::string(s);
}

// The text itself when it already is a minisign file, else its base64 decoding.
std::string fileText(std::string_view text, const char* what) {
  const std::string t = trimmed(text);
  if (startsWith(t, kUntrusted)) return t;
  if (auto decoded = decodeBase64(t); decoded && startsWith(*decoded, kUntrusted)) return *decoded;
  throw CommandError(std::string(what) + ": not a minisign file");
}

// Indexing here is unchecked, so the caller must pass at least eight bytes; both parsers test the
// decoded length first.
KeyId readKeyId(std::string_view bytes) {
  KeyId id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(bytes[i]);
  return id;
}

}  // namespace

PublicKey parsePublicKey(std::string_view text) {
  const std::string t = trimmed(text);
  std::string keyLine;
  // A bare key line is base64 too, so successful decoding alone does not identify an encoded file;
  // the decoded bytes must also start with the comment prefix.
  if (startsWith(t, kUntrusted) || (decodeBase64(t) && startsWith(*decodeBase64(t), kUntrusted))) {
    const std::string file = fileText(t, "public key");  // `lines` points into it
    const auto ls = lines(file);
    if (ls.size() != 2) throw CommandError("public key: expected a comment line and a key line");
    keyLine = std::string(ls[1]);
  } else {
    keyLine = t;
  }
  const auto bytes = decodeBase64(keyLine);
  // 42 is 2 algorithm bytes, 8 id bytes and 32 key bytes. Testing it first keeps the cuts below
  // within range.
  if (!bytes || bytes->size() != 42) throw CommandError("public key: the key line is not a minisign key");
  if (bytes->substr(0, 2) != "Ed") throw CommandError("public key: unsupported algorithm");
  return {readKeyId(std::string_view(*bytes).substr(2, 8)), bytes->substr(10, 32)};
}

Signature parseSignature(std::string_view text) {
  const std::string file = fileText(text, "signature");  // `lines` points into it
  const auto ls = lines(file);
  // The order is untrusted comment, file signature, trusted comment, global signature; trailing
  // empty lines are already gone.
  if (ls.size() != 4) throw CommandError("signature: expected four lines");
  if (!startsWith(ls[2], kTrusted)) throw CommandError("signature: the trusted comment is missing");
  const auto sig = decodeBase64(ls[1]);
  // 74 is 2 algorithm bytes, 8 id bytes and 64 signature bytes.
  if (!sig || sig->size() != 74) throw CommandError("signature: the signature line is malformed");
  Signature s;
  const std::string alg = sig->substr(0, 2);
  if (alg == "ED") s.form = SignedForm::Prehashed;
  else if (alg == "Ed") s.form = SignedForm::Legacy;
  else throw CommandError("signature: unsupported algorithm");
  s.keyId = readKeyId(std::string_view(*sig).substr(2, 8));
  s.signature = sig->substr(10, 64);
  // Kept exactly as it follows the prefix, because verifyRelease appends it to the signature bytes
  // to rebuild the globally signed message. Trimming it here could make a valid signature fail.
  s.trustedComment = std::string(ls[2].substr(kTrusted.size()));
  const auto global = decodeBase64(ls[3]);
  if (!global || global->size() != 64) throw CommandError("signature: the global signature is malformed");
  s.globalSignature = *global;
  return s;
}

std::optional<std::string> trustedCommentVersion(std::string_view comment) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string> found;
  std::size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < comment.size() && comment[end] != ' ' && comment[end] != '\t') ++end;
    // Fields are separated by spaces or tabs and must begin with the name: "timestamp:1
    // version:2.0" yields "2.0", while "myversion:3" is passed over.
    const std::string_view field = comment.substr(i, end - i);
    if (startsWith(field, kField)) {
      if (found) return std::nullopt;  // two versions: neither is trusted
      found = std::string(field.substr(kField.size()));
    }
    i = end;
  }
  // A bare "version:" counts as naming no version.
  if (found && found->empty()) return std::nullopt;
  return found;
}

void verifyRelease(const PublicKey& key, const Signature& signature, std::string_view signedMessage,
                   const std::string& version, const Ed25519Verify& verify) {
  // Comparing ids first lets a package signed with another key be reported as such, rather than as
  // a mismatching signature.
  if (signature.keyId != key.keyId) {
    throw CommandError("the package is signed with key " + keyIdText(signature.keyId) + ", expected " +
                       keyIdText(key.keyId));
  }
  if (!verify(signature.signature, signedMessage, key.key)) throw CommandError("the package signature does not match");
  // The signed message is the 64 signature bytes followed by the comment, which ties the two
  // together: a comment moved over from another signature fails here.
  if (!verify(signature.globalSignature, signature.signature + signature.trustedComment, key.key)) {
    throw CommandError("the trusted comment signature does not match");
  }
  // Read only after the global signature has been verified, since until then the comment could
  // hold arbitrary text.
  const auto signedVersion = trustedCommentVersion(signature.trustedComment);
  if (!signedVersion) throw CommandError("the signature names no release version");
  // The versions are compared as plain text, so "1.2" and "1.2.0" do not match.
  if (*signedVersion != version) {
    throw CommandError("the signature is for version " + *signedVersion + ", the manifest offers " + version);
  }
}

std::string keyIdText(const KeyId& id) {
  // minisign prints the id as a little-endian 64-bit number.
  std::string out;
  char buf[3];
  // The test happens before the decrement, so i runs from 7 down to 0 without wrapping. Bytes 01
  // 02 03 04 05 06 07 08 print as "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%02X", id[i]);
    out += buf;
  }
  return out;
}

}  // namespace nivra
