#pragma once

// The rules of one print_page call: its headers and body, the bands a page is drawn in, and
// the pixels as a printer wants them.

#include <cstdint>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "headers.h"

namespace nivra {

// 48 000 000 pixels is what the dialog renders at most; a little room for rounding.
inline constexpr std::uint64_t kMaxPagePixels = 64'000'000;
inline constexpr std::int32_t kBandRows = 512;

struct PageRequest {
  std::uint32_t job = 0;
  std::int32_t width = 0, height = 0;
  DestRect dest;
};

// Checks everything before any job is looked up, so a malformed page never reaches a printer.
// Throws CommandError with the command's texts.
PageRequest readPageRequest(const Call& call);

// Source rows [row, row + rows) land on device rows [y0, y1); bands meet without gaps.
struct Band {
  std::int32_t row = 0, rows = 0;
  std::int64_t y0 = 0, y1 = 0;
};
std::vector<Band> planBands(std::int32_t height, const DestRect& dest, std::int32_t bandRows = kBandRows);

// RGBA to 0x00RRGGBB words, blended onto white so that transparent areas print as paper.
void blendOntoWhite(const unsigned char* rgba, std::uint32_t* out, std::size_t pixels);

}  // namespace nivra
