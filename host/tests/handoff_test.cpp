/*
 * Checks how a working directory and an argument list are packed into one message and unpacked
 * again. The payload joins the directory and the arguments with NUL bytes, and the frame puts a
 * magic number and the payload length before it, four bytes each. The magic selects the decoder:
 * the current value splits at NULs, the legacy one at bars, and an unknown one gives no result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/handoff.h"

namespace nivra {
namespace {

using namespace std::string_literals;
using Strings = std::vector<std::string>;

TEST(HandOff, RoundTrip) {
  const std::string cwd = "/home/người dùng/Tài liệu";
  // The empty argument shows up as two NULs in a row and must not be dropped. The bar in "a|b.pdf"
  // must survive too, which splitting at bars would prevent.
  const Strings argv = {"/usr/bin/nivra-pdf-reader", "Báo cáo quý 3.pdf", "", "a|b.pdf", "-x", "/tmp/x y.pdf"};
  const std::string payload = encodeHandOff(cwd, argv);
  EXPECT_EQ(payload, cwd + "\0/usr/bin/nivra-pdf-reader\0Báo cáo quý 3.pdf\0\0a|b.pdf\0-x\0/tmp/x y.pdf"s);
  const auto h = decodeHandOff(kHandOffMagic, payload);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->cwd, cwd);
  EXPECT_EQ(h->argv, argv);

  // With no arguments the payload is the directory alone. A separator after it would decode as one
  // empty argument.
  const auto bare = decodeHandOff(kHandOffMagic, encodeHandOff("/", {}));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->cwd, "/");
  EXPECT_EQ(bare->argv, Strings{});
}

TEST(HandOff, Decode) {
  // U+FFFD in UTF-8, which takes the place of each invalid byte in the cases below.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string name;
    std::uint32_t magic;
    std::string payload;
    bool known;
    std::string cwd;
    Strings argv;
  };
  // An empty payload still decodes under a known magic, to an empty directory and no arguments,
  // whereas an unknown magic gives nullopt whatever the payload.
  const std::vector<Case> cases = {
      {"nul separated", 1543, "/w\0prog\0a|b.pdf"s, true, "/w", {"prog", "a|b.pdf"}},
      {"legacy splits at bars", 1542, "/w|prog|a.pdf", true, "/w", {"prog", "a.pdf"}},
      {"legacy stops at nul", 1542, "/w|prog|a.pdf\0|ignored"s, true, "/w", {"prog", "a.pdf"}},
      {"legacy empty", 1542, "", true, "", {}},
      {"empty", 1543, "", true, "", {}},
      {"invalid utf-8 replaced", 1543, "/w\xFF\0x\xC3"s, true, "/w" + fffd, {"x" + fffd}},
      {"unknown magic", 1544, "/w\0prog"s, false, "", {}},
      {"zero magic", 0, "", false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto h = decodeHandOff(c.magic, c.payload);
    ASSERT_EQ(h.has_value(), c.known);
    if (!h) continue;
    EXPECT_EQ(h->cwd, c.cwd);
    EXPECT_EQ(h->argv, c.argv);
  }
}

TEST(HandOff, Frame) {
  const std::string payload = encodeHandOff("/w", {"prog", "a.pdf"});
  const std::string frame = frameHandOff(payload);
  // The payload is 2 + 1 + 4 + 1 + 5 = 13 bytes, so the frame has 21.
  ASSERT_EQ(frame.size(), 8 + payload.size());
  EXPECT_EQ(frame.substr(0, 8), "\x07\x06\0\0\x0d\0\0\0"s);  // 1543 and 13, little-endian
  EXPECT_EQ(frame.substr(8), payload);

  std::uint32_t magic = 0, length = 0;
  EXPECT_TRUE(readFrameHeader(reinterpret_cast<const unsigned char*>(frame.data()), magic, length));
  EXPECT_EQ(magic, kHandOffMagic);
  EXPECT_EQ(length, payload.size());

  struct Case {
    std::uint32_t length;
    bool ok;
  };
  // The limit is inclusive: a payload of exactly kMaxHandOffPayload passes and one byte more
  // fails.
  for (const Case c : {Case{0, true}, Case{kMaxHandOffPayload, true}, Case{kMaxHandOffPayload + 1, false},
                       Case{0xFFFFFFFFu, false}}) {
    SCOPED_TRACE(c.length);
    unsigned char header[8] = {0x06, 0x06, 0, 0};  // 1542
    // Writes the length lowest byte first into bytes 4 to 7.
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<unsigned char>(c.length >> (8 * i));
    EXPECT_EQ(readFrameHeader(header, magic, length), c.ok);
    // Both fields are filled in even when the length is refused.
    EXPECT_EQ(magic, kHandOffLegacyMagic);
    EXPECT_EQ(length, c.length);
  }
}

}  // namespace
}  // namespace nivra
