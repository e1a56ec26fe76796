#include "canvas/mask_snapshot.h"

#include <cstdint>
#include <cstring>

namespace scribeline {

void MaskSnapshot::take(const cv::Mat& mask) {
  clear();
  if (mask.type() == CV_8UC3) {
    // A fresh numbering each time, so that the numbers do not fill up with
    // colours the masks of earlier saves had.
    numbering_ = std::make_unique<ColourNumbers>();
    numbers_.create(mask.size(), CV_8UC1);
    if (numbering_->number(mask, numbers_)) return;
    numbers_.release();
    numbering_.reset();
  }
  colours_ = mask.clone();
}

void MaskSnapshot::takeUniform(cv::Mat zeros, cv::Vec3b colour) {
  clear();
  numbering_ = std::make_unique<ColourNumbers>();
  const cv::Mat one(1, 1, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2]));
  cv::Mat number(1, 1, CV_8UC1);
  numbering_->number(one, number);  // the first colour is number 0
  numbers_ = std::move(zeros);
}

void MaskSnapshot::clear() {
  numbers_.release();
  colours_.release();
  numbering_.reset();
}

bool MaskSnapshot::sameAs(const cv::Mat& mask) const {
  if (empty()) return false;
  if (!colours_.empty()) {
    if (mask.size() != colours_.size() || mask.type() != colours_.type())
      return false;
    for (int row = 0; row < mask.rows; ++row)
      if (std::memcmp(mask.ptr(row), colours_.ptr(row),
                      mask.cols * mask.elemSize()) != 0)
        return false;
    return true;
  }
  if (mask.size() != numbers_.size() || mask.type() != CV_8UC3) return false;
  const std::uint32_t* colours = numbering_->colours().data();
  for (int row = 0; row < mask.rows; ++row) {
    const unsigned char* pixel = mask.ptr<unsigned char>(row);
    const unsigned char* number = numbers_.ptr<unsigned char>(row);
    for (int col = 0; col < mask.cols; ++col, pixel += 3)
      if (colourKey(pixel) != colours[number[col]]) return false;
  }
  return true;
}

}  // namespace scribeline
