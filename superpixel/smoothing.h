#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "superpixel/float_image.h"

namespace scribeline {

// One side of a symmetric filter: mask[0] is the centre tap, mask[i] the
// weight at distance i on either side.
using GaussianMask = std::vector<float>;

// Unnormalised one-sided Gaussian: ceil(4 sigma) + 1 taps exp(-(i/sigma)^2/2).
// A sigma <= 0.01 (or NaN) is taken as 0.01, giving two taps. A sigma above
// maxMaskSigma is taken as maxMaskSigma, so that the tap count stays an int
// that can be allocated.
GaussianMask gaussianMask(float sigma);
constexpr float maxMaskSigma = 1.0e6f;

// Scales the taps so that the full two-sided filter sums to one in absolute
// value (the sum is held as a float).
void normalizeMask(GaussianMask& mask);

// Filters every row of src with the symmetric mask, replicating the border
// pixel beyond either end, and writes the result transposed: src(row y,
// column x) filtered goes to dst(row x, column y). Sums are accumulated in
// double and stored as float.
// REQUIRES: dst.width() == src.height(), dst.height() == src.width(),
// mask non-empty, dst distinct from src.
void convolveEven(const FloatImage& src, FloatImage& dst,
                  const GaussianMask& mask);

// gaussianMask(sigma) normalised.
GaussianMask normalizedGaussianMask(float sigma);

// Separable Gaussian smoothing of one plane with edge replication; returns a
// new plane of the source's size and leaves the source unchanged.
FloatImage smoothChannel(const FloatImage& src, float sigma);

// Three planes smoothed as smoothChannel smooths them.
struct SmoothedPlanes {
  FloatImage planes[3];
};

// The planes smoothChannel(plane c, sigma) for c = 0, 1, 2, where plane c
// holds byte channels[c] of every pixel of pixels, taken as float: the same
// values, bit for bit, read from the bytes directly and with the rows split
// between numThreads threads (1 or 2).
// REQUIRES: pixels is 8-bit with more channels than any of channels[c].
SmoothedPlanes smoothChannels(const cv::Mat& pixels, const int (&channels)[3],
                              float sigma, int numThreads);

// The rows of smoothChannel's result for one byte channel of pixels (taken
// as float), made one at a time in increasing order from firstRow on: the
// same values bit for bit, with only the rows filtered along the row that
// are within the mask's reach held.
// REQUIRES: pixels is 8-bit with more channels than channel, and outlives
// the smoother; mask normalised; 0 <= firstRow.
class RowSmoother {
 public:
  RowSmoother(const cv::Mat& pixels, int channel, const GaussianMask& mask,
              int firstRow);

  // Writes row next() (pixels.cols values) to out and moves to the row
  // below. REQUIRES: next() < pixels.rows.
  void makeNext(float* out);
  int next() const { return next_; }

 private:
  cv::Mat pixels_;
  int channel_;
  GaussianMask mask_;
  int reach_;
  int ringRows_;
  int filteredEnd_;  // rows before it are filtered (or no longer needed)
  int next_;
  std::vector<float> ring_;
  std::vector<float> rowBuffer_;
  std::vector<double> sums_;
};

// The rows of smoothChannels' three planes without the planes: made on
// demand, in increasing order from firstRow, with the last keptRows rows of
// each plane held (a few rows of the photo's width in all).
class SmoothedRowStream {
 public:
  // REQUIRES: as smoothChannels; mask normalised; keptRows >= 1.
  SmoothedRowStream(const cv::Mat& pixels, const int (&channels)[3],
                    const GaussianMask& mask, int firstRow, int keptRows);

  // Row y of plane c, made (with the rows before it) when it is not yet.
  // REQUIRES: firstRow <= y < pixels.rows; y is one of the last keptRows
  // rows made once the call returns.
  const float* row(int c, int y);

 private:
  float* keptRow(int c, int y) {
    return kept_.data() +
           (static_cast<std::size_t>(c) * keptRows_ + y % keptRows_) *
               static_cast<std::size_t>(width_);
  }

  int width_;
  int keptRows_;
  int next_;
  std::vector<RowSmoother> smoothers_;
  std::vector<float> kept_;
};

}  // namespace scribeline
