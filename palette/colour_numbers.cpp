#include "palette/colour_numbers.h"

#include <cstdlib>
#include <cstring>

namespace scribeline {

ColourNumbers::ColourNumbers()
    : slots_(static_cast<std::uint16_t*>(
          std::calloc(std::size_t{1} << 24, sizeof(std::uint16_t)))) {}

ColourNumbers::~ColourNumbers() { std::free(slots_); }

bool ColourNumbers::number(const cv::Mat& bgr, cv::Mat numbers) {
  if (slots_ == nullptr) return false;
  for (int y = 0; y < bgr.rows; ++y) {
    const unsigned char* pixel = bgr.ptr<unsigned char>(y);
    unsigned char* out = numbers.ptr<unsigned char>(y);
    const int cols = bgr.cols;
    std::uint32_t lastKey = ~0u;
    unsigned char lastNumber = 0;
    // Eight pixels of the last colour, as the 24 bytes they fill.
    unsigned char run[24] = {};
    for (int x = 0; x < cols;) {
      // Masks are long runs of one colour: eight pixels at a time while
      // the run lasts.
      if (lastKey != ~0u && x + 8 <= cols &&
          std::memcmp(pixel, run, 24) == 0) {
        std::memset(out + x, lastNumber, 8);
        x += 8;
        pixel += 24;
        continue;
      }
      const std::uint32_t key = colourKey(pixel);
      if (key != lastKey) {
        if (slots_[key] == 0) {
          if (colours_.size() == kMostColours) return false;
          colours_.push_back(key);
          slots_[key] = static_cast<std::uint16_t>(colours_.size());
        }
        lastKey = key;
        lastNumber = static_cast<unsigned char>(slots_[key] - 1);
        for (int i = 0; i < 24; i += 3) std::memcpy(run + i, pixel, 3);
      }
      out[x] = lastNumber;
      ++x;
      pixel += 3;
    }
  }
  return true;
}

}  // namespace scribeline
