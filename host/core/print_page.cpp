/*
 * Checks one uploaded page and does the arithmetic for drawing it. readPageRequest parses the
 * headers, then holds the declared size against the body, asking readJpegFrame for the real size
 * when the body is a JPEG. planBands maps slices of source rows to device rows, and blendOntoWhite
 * turns RGBA rows into opaque words. No state is kept between calls.
 */
#include "print_page.h"

#include "errors.h"

namespace nivra {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

PageRequest readPageRequest(const Call& call) {
  if (!call.raw()) throw CommandError("print_page cần ảnh trang dạng raw");
  const Headers& h = call.headers();
  PageRequest r;
  if (!parseDecimalU32(h.requiredText("x-job"), r.job)) throw CommandError("header x-job không hợp lệ");
  if (!parseDecimalI32(h.requiredText("x-width"), r.width)) throw CommandError("header x-width không hợp lệ");
  if (!parseDecimalI32(h.requiredText("x-height"), r.height)) throw CommandError("header x-height không hợp lệ");
  r.dest = parseDestHeader(h.requiredText("x-dest"));
  if (h.find("x-encoding")) {
    if (trimmed(h.requiredText("x-encoding")) != "jpeg") throw CommandError("header x-encoding không hợp lệ");
    r.encoding = PageEncoding::Jpeg;
  }

  const char* mismatch = "kích thước ảnh không khớp nội dung";
  if (r.width <= 0 || r.height <= 0) throw CommandError(mismatch);
  // Four bytes per pixel: a 100 × 50 page needs exactly 20000 bytes of RGBA. For a JPEG the same
  // figure becomes part of the upper limit on the body.
  std::uint64_t pixels = 0, bytes = 0;
  if (__builtin_mul_overflow(std::uint64_t(r.width), std::uint64_t(r.height), &pixels) ||
      __builtin_mul_overflow(pixels, std::uint64_t{4}, &bytes)) {
    throw CommandError(mismatch);
  }
  if (r.encoding == PageEncoding::Rgba && bytes != call.body().size()) throw CommandError(mismatch);
  if (pixels > kMaxPagePixels) throw CommandError("ảnh trang quá lớn");
  if (r.encoding == PageEncoding::Jpeg) {
    // Never more than the pixels themselves would take, with room for the tables of a tiny page.
    if (call.body().size() > bytes + kJpegTableRoom) throw CommandError("ảnh JPEG quá lớn");
    const auto frame = readJpegFrame(call.body());
    if (!frame) throw CommandError("ảnh JPEG không hợp lệ");
    if (frame->width != r.width || frame->height != r.height) {
      throw CommandError("kích thước ảnh JPEG khác x-width, x-height");
    }
  }
  // An empty destination would print nothing and still answer success.
  if (r.dest.w <= 0 || r.dest.h <= 0) throw CommandError("header x-dest không hợp lệ");
  return r;
}

std::optional<JpegFrame> readJpegFrame(std::string_view b) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  // The body must open with FF D8 and close with FF D9. The four-byte minimum keeps the two pairs
  // from overlapping and the index size() - 2 from wrapping.
  if (b.size() < 4 || at(0) != 0xFF || at(1) != 0xD8 || at(b.size() - 2) != 0xFF || at(b.size() - 1) != 0xD9) {
    return std::nullopt;
  }
  std::size_t i = 2;
  for (;;) {
    if (i >= b.size() || at(i) != 0xFF) return std::nullopt;
    while (i < b.size() && at(i) == 0xFF) ++i;  // fill bytes
    if (i + 3 > b.size()) return std::nullopt;
    const unsigned marker = at(i);
    // The big-endian length counts its own two bytes but not the marker. With the marker at 3 and
    // a length of 16, the next FF is expected at 3 + 1 + 16 = 20.
    const std::size_t length = (std::size_t(at(i + 1)) << 8) | at(i + 2);
    // Only segments with a length may come before the frame: no scan, restart or second image.
    const bool standalone = marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xDA);
    if (standalone || length < 2 || i + 1 + length > b.size()) return std::nullopt;
    // C4, C8 and CC lie inside the frame range but do not start a frame: C4 defines Huffman
    // tables, C8 is reserved and CC sets arithmetic conditioning.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Lossless, hierarchical and arithmetic-coded frames are beyond what printers take in PDF.
      if (marker > 0xC2 || length < 8) return std::nullopt;
      // A length of at least 8 guarantees the six bytes read from here: precision, height, width
      // and component count.
      const std::size_t s = i + 3;
      JpegFrame f;
      const unsigned precision = at(s);
      f.height = (std::int32_t(at(s + 1)) << 8) | at(s + 2);
      f.width = (std::int32_t(at(s + 3)) << 8) | at(s + 4);
      f.components = at(s + 5);
      // Each component adds three bytes, so the length must be 11 for one component and 17 for
      // three.
      if (precision != 8 || (f.components != 1 && f.components != 3) || length != 8 + 3 * std::size_t(f.components) ||
          f.width == 0 || f.height == 0) {
        return std::nullopt;
      }
      return f;
    }
    i += 1 + length;
  }
}

std::vector<Band> planBands(std::int32_t height, const DestRect& dest, std::int32_t bandRows) {
  std::vector<Band> bands;
  const std::int64_t H = height, y = dest.y, h = dest.h;
  for (std::int64_t p = 0; p < H; p += bandRows) {
    const std::int64_t e = std::min<std::int64_t>(p + bandRows, H);
    // Both edges use the same formula, so one band's y1 is the next one's y0. Height 1000 onto y
    // 10, h 100 gives 10 to 61 for rows 0 to 511 and 61 to 110 for the rest. The products need 64
    // bits, and bandRows must be positive for the loop to advance.
    const std::int64_t y0 = y + (h * p) / H, y1 = y + (h * e) / H;
    // When the page shrinks a lot, a band can round to no device rows at all; it is left out.
    if (y1 > y0) bands.push_back({std::int32_t(p), std::int32_t(e - p), y0, y1});
  }
  return bands;
}

void blendOntoWhite(const unsigned char* rgba, std::uint32_t* out, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, rgba += 4) {
    // Adding 127 rounds to the nearest value. Black at alpha 128 gives (0 + 32385 + 127) / 255 =
    // 127; alpha 0 gives 255 whatever the colour, and alpha 255 keeps the colour unchanged.
    const unsigned a = rgba[3], paper = 255 * (255 - a);
    auto mix = [&](unsigned c) { return (c * a + paper + 127) / 255; };
    out[i] = (mix(rgba[0]) << 16) | (mix(rgba[1]) << 8) | mix(rgba[2]);
  }
}

}  // namespace nivra
