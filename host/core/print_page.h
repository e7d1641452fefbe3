#pragma once

// The rules of one print_page call: its headers and body, the bands a page is drawn in, and
// the pixels as a printer wants them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatcher.h"
#include "headers.h"
#include "printing.h"

namespace nivra {

// 48 000 000 pixels is what the dialog renders at most; a little room for rounding.
inline constexpr std::uint64_t kMaxPagePixels = 64'000'000;
inline constexpr std::int32_t kBandRows = 512;
inline constexpr std::uint64_t kJpegTableRoom = 64 * 1024;

struct PageRequest {
  std::uint32_t job = 0;
  std::int32_t width = 0, height = 0;
  DestRect dest;
  PageEncoding encoding = PageEncoding::Rgba;
};

// Checks everything before any job is looked up, so a malformed page never reaches a printer.
// Without "x-encoding" the body is RGBA pixels; with "x-encoding: jpeg" it is one JPEG image
// whose frame is exactly x-width × x-height. Throws CommandError with the command's texts.
PageRequest readPageRequest(const Call& call);

// A JPEG frame as its header states it.
struct JpegFrame {
  std::int32_t width = 0, height = 0, components = 0;
};
// Walks the markers up to the frame header; nullopt unless it is a whole 8-bit Huffman JPEG
// (baseline, extended or progressive) of one or three components that ends with its end marker.
std::optional<JpegFrame> readJpegFrame(std::string_view bytes);

// Source rows [row, row + rows) land on device rows [y0, y1); bands meet without gaps.
struct Band {
  std::int32_t row = 0, rows = 0;
  std::int64_t y0 = 0, y1 = 0;
};
std::vector<Band> planBands(std::int32_t height, const DestRect& dest, std::int32_t bandRows = kBandRows);

// RGBA to 0x00RRGGBB words, blended onto white so that transparent areas print as paper.
void blendOntoWhite(const unsigned char* rgba, std::uint32_t* out, std::size_t pixels);

}  // namespace nivra
