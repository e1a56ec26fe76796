#pragma once

#include <memory>
#include <opencv2/core.hpp>

#include "palette/colour_numbers.h"

namespace scribeline {

// A copy of a mask kept only to tell later whether the mask still equals it
// (the mask as last saved). A mask of at most 256 colours is held as a byte
// per pixel, the number of its colour; one of more colours as itself.
class MaskSnapshot {
 public:
  MaskSnapshot() = default;

  // Keeps the mask's pixels as they are now.
  void take(const cv::Mat& mask);
  // Keeps a mask whose every pixel is `colour`, from `zeros`, an all-zero
  // 8-bit one-channel picture of the mask's size that the snapshot keeps
  // (one whose pages are mapped only when written costs nothing).
  void takeUniform(cv::Mat zeros, cv::Vec3b colour);
  // Keeps nothing: no mask equals the snapshot.
  void clear();

  bool empty() const { return numbers_.empty() && colours_.empty(); }
  // Whether `mask` has the size, type and pixels of the mask taken.
  bool sameAs(const cv::Mat& mask) const;

 private:
  cv::Mat numbers_;  // the colour numbers of a BGR mask, or empty
  cv::Mat colours_;  // the mask itself when it has too many colours
  std::unique_ptr<ColourNumbers> numbering_;  // with numbers_
};

}  // namespace scribeline
