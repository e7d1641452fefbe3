#include "print_page.h"

#include "errors.h"

namespace nivra {

PageRequest readPageRequest(const Call& call) {
  if (!call.raw()) throw CommandError("print_page cần ảnh trang dạng raw");
  const Headers& h = call.headers();
  PageRequest r;
  if (!parseDecimalU32(h.requiredText("x-job"), r.job)) throw CommandError("header x-job không hợp lệ");
  if (!parseDecimalI32(h.requiredText("x-width"), r.width)) throw CommandError("header x-width không hợp lệ");
  if (!parseDecimalI32(h.requiredText("x-height"), r.height)) throw CommandError("header x-height không hợp lệ");
  r.dest = parseDestHeader(h.requiredText("x-dest"));

  const char* mismatch = "kích thước ảnh không khớp nội dung";
  if (r.width <= 0 || r.height <= 0) throw CommandError(mismatch);
  std::uint64_t pixels = 0, bytes = 0;
  if (__builtin_mul_overflow(std::uint64_t(r.width), std::uint64_t(r.height), &pixels) ||
      __builtin_mul_overflow(pixels, std::uint64_t{4}, &bytes) || bytes != call.body().size()) {
    throw CommandError(mismatch);
  }
  if (pixels > kMaxPagePixels) throw CommandError("ảnh trang quá lớn");
  // An empty destination would print nothing and still answer success.
  if (r.dest.w <= 0 || r.dest.h <= 0) throw CommandError("header x-dest không hợp lệ");
  return r;
}

std::vector<Band> planBands(std::int32_t height, const DestRect& dest, std::int32_t bandRows) {
  std::vector<Band> bands;
  const std::int64_t H = height, y = dest.y, h = dest.h;
  for (std::int64_t p = 0; p < H; p += bandRows) {
    const std::int64_t e = std::min<std::int64_t>(p + bandRows, H);
    const std::int64_t y0 = y + (h * p) / H, y1 = y + (h * e) / H;
    if (y1 > y0) bands.push_back({std::int32_t(p), std::int32_t(e - p), y0, y1});
  }
  return bands;
}

void blendOntoWhite(const unsigned char* rgba, std::uint32_t* out, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, rgba += 4) {
    const unsigned a = rgba[3], paper = 255 * (255 - a);
    auto mix = [&](unsigned c) { return (c * a + paper + 127) / 255; };
    out[i] = (mix(rgba[0]) << 16) | (mix(rgba[1]) << 8) | mix(rgba[2]);
  }
}

}  // namespace nivra
