#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace scribeline {

// The colours of masks numbered in the order they are first met, up to 256
// (a byte each), for holding a mask as a byte per pixel. Numbers are never
// taken back. Lookups go through a table over all 2^24 colours whose pages
// cost nothing until a colour on them is met.
class ColourNumbers {
 public:
  static constexpr int kMostColours = 256;

  ColourNumbers();
  ~ColourNumbers();
  ColourNumbers(const ColourNumbers&) = delete;
  ColourNumbers& operator=(const ColourNumbers&) = delete;

  // Writes the number of every pixel of `bgr` (8-bit BGR) to the same pixel
  // of `numbers` (8-bit, one channel, the same size), numbering new colours
  // as they come. False when a colour finds no number (256 are taken, or
  // the table could not be made); `numbers` is then partly written.
  bool number(const cv::Mat& bgr, cv::Mat numbers);

  // Colour of each number, b | g << 8 | r << 16.
  const std::vector<std::uint32_t>& colours() const { return colours_; }

 private:
  std::uint16_t* slots_;  // 0: not met; else the number plus one
  std::vector<std::uint32_t> colours_;
};

// The key ColourNumbers gives a BGR pixel: b | g << 8 | r << 16.
inline std::uint32_t colourKey(const unsigned char* bgr) {
  return std::uint32_t{bgr[0]} | std::uint32_t{bgr[1]} << 8 |
         std::uint32_t{bgr[2]} << 16;
}

}  // namespace scribeline
