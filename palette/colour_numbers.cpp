#include "palette/colour_numbers.h"

#include <cstdlib>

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
    std::uint32_t lastKey = ~0u;
    unsigned char lastNumber = 0;
    for (int x = 0; x < bgr.cols; ++x, pixel += 3) {
      const std::uint32_t key = colourKey(pixel);
      if (key != lastKey) {
        if (slots_[key] == 0) {
          if (colours_.size() == kMostColours) return false;
          colours_.push_back(key);
          slots_[key] = static_cast<std::uint16_t>(colours_.size());
        }
        lastKey = key;
        lastNumber = static_cast<unsigned char>(slots_[key] - 1);
      }
      out[x] = lastNumber;
    }
  }
  return true;
}

}  // namespace scribeline
