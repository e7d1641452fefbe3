#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base64.h"

namespace nivra {

using KeyId = std::array<std::uint8_t, 8>;

// A minisign public key: "Ed", the 8-byte key id and the 32-byte Ed25519 key.
struct PublicKey {
  KeyId keyId{};
  std::string key;  // 32 bytes
};

enum class SignedForm {
  Prehashed,  // "ED": the signature covers the BLAKE2b-512 digest of the file (minisign's default)
  Legacy,     // "Ed": the signature covers the file itself
};

// A minisign signature file: the file signature, its trusted comment and the global signature over both.
struct Signature {
  SignedForm form = SignedForm::Prehashed;
  KeyId keyId{};
  std::string signature;       // 64 bytes
  std::string trustedComment;  // the text after "trusted comment: "
  std::string globalSignature; // 64 bytes
};

// Accepts the key file, its base64 encoding (as kept in the build configuration), or its key line.
// Throws CommandError describing what is wrong.
PublicKey parsePublicKey(std::string_view text);

// Accepts the signature file or its base64 encoding (as the release manifest carries it).
Signature parseSignature(std::string_view text);

// The release version that a trusted comment names in its one "version:" field; empty when none or several.
std::optional<std::string> trustedCommentVersion(std::string_view comment);

// Ed25519 verification supplied by the platform (libsodium); true when `signature` is valid.
using Ed25519Verify =
    std::function<bool(std::string_view signature, std::string_view message, std::string_view publicKey)>;

// Checks key id, file signature (over `signedMessage`, which the caller made for `signature.form`),
// the global signature over the trusted comment, and that the comment names `version`.
// Throws CommandError when any of them fails.
void verifyRelease(const PublicKey& key, const Signature& signature, std::string_view signedMessage,
                   const std::string& version, const Ed25519Verify& verify);

// "0123456789ABCDEF": the id as minisign prints it.
std::string keyIdText(const KeyId& id);

}  // namespace nivra
