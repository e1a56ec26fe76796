#include "superpixel/smoothing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "superpixel/parallel.h"

namespace scribeline {

namespace {

constexpr float minMaskSigma = 0.01f;

// Source rows filtered together by convolveEven, so that the transposed
// writes of one column land in a contiguous run of the destination row.
constexpr int rowBlock = 16;

// Filtered value at column x of one row: centre tap plus, for every distance,
// the tap times the sum of the two mirrored neighbours, the out-of-range one
// replaced by the row's border pixel.
inline double filterAt(const float* row, int width, int x, const float* taps,
                       int len) {
  double sum = static_cast<double>(taps[0]) * row[x];
  for (int i = 1; i < len; ++i) {
    const float left = row[std::max(x - i, 0)];
    const float right = row[std::min(x + i, width - 1)];
    sum += static_cast<double>(taps[i]) * (static_cast<double>(left) + right);
  }
  return sum;
}

}  // namespace

GaussianMask gaussianMask(float sigma) {
  if (!(sigma > minMaskSigma)) {
    sigma = minMaskSigma;  // also catches NaN
  }
  sigma = std::min(sigma, maxMaskSigma);
  const int len = static_cast<int>(std::ceil(sigma * 4.0)) + 1;
  GaussianMask mask(static_cast<std::size_t>(len));
  for (int i = 0; i < len; ++i) {
    const double scaled = i / static_cast<double>(sigma);
    mask[i] = static_cast<float>(std::exp(-0.5 * scaled * scaled));
  }
  return mask;
}

void normalizeMask(GaussianMask& mask) {
  float sum = 0.0f;
  for (std::size_t i = 1; i < mask.size(); ++i) {
    sum += std::fabs(mask[i]);
  }
  sum = 2.0f * sum + std::fabs(mask[0]);
  for (float& tap : mask) {
    tap /= sum;
  }
}

namespace {

// out[x] = row filtered at x (see filterAt) for every x, with sums as room
// for width doubles. The interior is filtered tap by tap over the whole row,
// in the same order of additions as filterAt, so that the loops vectorise.
void filterRow(const float* in, int width, const GaussianMask& mask,
               double* sums, float* out) {
  const int len = static_cast<int>(mask.size());
  const float* taps = mask.data();
  // Columns [interiorBegin, interiorEnd) have every tap inside the row.
  const int interiorBegin = std::min(len - 1, width);
  const int interiorEnd = std::max(interiorBegin, width - (len - 1));
  for (int x = interiorBegin; x < interiorEnd; ++x) {
    sums[x] = static_cast<double>(taps[0]) * in[x];
  }
  for (int i = 1; i < len; ++i) {
    const double tap = taps[i];
    for (int x = interiorBegin; x < interiorEnd; ++x) {
      sums[x] += tap * (static_cast<double>(in[x - i]) + in[x + i]);
    }
  }
  for (int x = interiorBegin; x < interiorEnd; ++x) {
    out[x] = static_cast<float>(sums[x]);
  }
  for (int x = 0; x < interiorBegin; ++x) {
    out[x] = static_cast<float>(filterAt(in, width, x, taps, len));
  }
  for (int x = interiorEnd; x < width; ++x) {
    out[x] = static_cast<float>(filterAt(in, width, x, taps, len));
  }
}

// convolveEven on every source row, each read through rowOf(y, buffer),
// which returns the row's width values (written to buffer, which has room
// for width floats, or kept elsewhere).
template <typename RowOf>
void convolveRowsTransposed(RowOf&& rowOf, int width, int height,
                            FloatImage& dst, const GaussianMask& mask) {
  std::vector<double> sums(static_cast<std::size_t>(width));
  std::vector<float> rowBuffer(static_cast<std::size_t>(width));
  std::vector<float> filtered(static_cast<std::size_t>(rowBlock) *
                              static_cast<std::size_t>(width));
  for (int y0 = 0; y0 < height; y0 += rowBlock) {
    const int y1 = std::min(y0 + rowBlock, height);
    for (int y = y0; y < y1; ++y) {
      filterRow(rowOf(y, rowBuffer.data()), width, mask, sums.data(),
                filtered.data() + static_cast<std::size_t>(y - y0) * width);
    }
    // Transposed writes: destination row x receives y1 - y0 consecutive
    // values from the block.
    for (int x = 0; x < width; ++x) {
      float* out = dst.row(x);
      for (int y = y0; y < y1; ++y) {
        out[y] = filtered[static_cast<std::size_t>(y - y0) * width + x];
      }
    }
  }
}

}  // namespace

void convolveEven(const FloatImage& src, FloatImage& dst,
                  const GaussianMask& mask) {
  convolveRowsTransposed([&src](int y, float*) { return src.row(y); },
                         src.width(), src.height(), dst, mask);
}

FloatImage smoothChannel(const FloatImage& src, float sigma) {
  GaussianMask mask = gaussianMask(sigma);
  normalizeMask(mask);
  FloatImage result(src.width(), src.height(), FloatImage::Fill::uninitialized);
  {
    FloatImage transposed(src.height(), src.width(),
                          FloatImage::Fill::uninitialized);
    convolveEven(src, transposed, mask);
    convolveEven(transposed, result, mask);
  }
  return result;
}

RowSmoother::RowSmoother(const cv::Mat& pixels, int channel,
                         const GaussianMask& mask, int firstRow)
    : pixels_(pixels),
      channel_(channel),
      mask_(mask),
      reach_(static_cast<int>(mask.size()) - 1),
      ringRows_(static_cast<int>(
          std::min<long long>(2LL * reach_ + 1, std::max(pixels.rows, 1)))),
      filteredEnd_(std::max(firstRow - reach_, 0)),
      next_(firstRow),
      ring_(static_cast<std::size_t>(ringRows_) *
            static_cast<std::size_t>(pixels.cols)),
      rowBuffer_(static_cast<std::size_t>(pixels.cols)),
      sums_(static_cast<std::size_t>(pixels.cols)) {}

// Row y combines the rows filtered along the row above and below it as the
// second pass of smoothChannel combines the neighbours of the transposed
// row, in the same order of additions. Only the filtered rows within reach
// of the current row are kept, in a ring; rows before it were filtered by
// earlier calls.
void RowSmoother::makeNext(float* out) {
  const int width = pixels_.cols;
  const int height = pixels_.rows;
  const int step = pixels_.channels();
  const float* taps = mask_.data();
  const int len = reach_ + 1;
  const int y = next_++;
  const auto filteredRow = [this, width](int row) {
    return ring_.data() + static_cast<std::size_t>(row % ringRows_) *
                              static_cast<std::size_t>(width);
  };
  for (const int needed = std::min(y + reach_, height - 1) + 1;
       filteredEnd_ < needed; ++filteredEnd_) {
    const unsigned char* in =
        pixels_.ptr<unsigned char>(filteredEnd_) + channel_;
    for (int x = 0; x < width; ++x) {
      rowBuffer_[x] = in[static_cast<std::size_t>(x) * step];
    }
    filterRow(rowBuffer_.data(), width, mask_, sums_.data(),
              filteredRow(filteredEnd_));
  }
  double* sums = sums_.data();
  const float* centre = filteredRow(y);
  for (int x = 0; x < width; ++x) {
    sums[x] = static_cast<double>(taps[0]) * centre[x];
  }
  for (int i = 1; i < len; ++i) {
    const double tap = taps[i];
    const float* above = filteredRow(std::max(y - i, 0));
    const float* below = filteredRow(std::min(y + i, height - 1));
    for (int x = 0; x < width; ++x) {
      sums[x] += tap * (static_cast<double>(above[x]) + below[x]);
    }
  }
  for (int x = 0; x < width; ++x) {
    out[x] = static_cast<float>(sums[x]);
  }
}

GaussianMask normalizedGaussianMask(float sigma) {
  GaussianMask mask = gaussianMask(sigma);
  normalizeMask(mask);
  return mask;
}

SmoothedPlanes smoothChannels(const cv::Mat& pixels, const int (&channels)[3],
                              float sigma, int numThreads) {
  const GaussianMask mask = normalizedGaussianMask(sigma);
  const int width = pixels.cols;
  const int height = pixels.rows;
  const int numParts = std::max(1, std::min(numThreads, 2));
  SmoothedPlanes smoothed;
  for (FloatImage& plane : smoothed.planes) {
    plane = FloatImage(width, height, FloatImage::Fill::uninitialized);
  }
  // Each part writes its own rows of the three planes.
  runParts(numParts, [&](int part) {
    const int firstRow =
        static_cast<int>(static_cast<long long>(height) * part / numParts);
    const int endRow = static_cast<int>(static_cast<long long>(height) *
                                        (part + 1) / numParts);
    for (int c = 0; c < 3; ++c) {
      RowSmoother rows(pixels, channels[c], mask, firstRow);
      for (int y = firstRow; y < endRow; ++y) {
        rows.makeNext(smoothed.planes[c].row(y));
      }
    }
  });
  return smoothed;
}

SmoothedRowStream::SmoothedRowStream(const cv::Mat& pixels,
                                     const int (&channels)[3],
                                     const GaussianMask& mask, int firstRow,
                                     int keptRows)
    : width_(pixels.cols),
      keptRows_(keptRows),
      next_(firstRow),
      kept_(3 * static_cast<std::size_t>(keptRows) *
            static_cast<std::size_t>(pixels.cols)) {
  smoothers_.reserve(3);
  for (int c = 0; c < 3; ++c) {
    smoothers_.emplace_back(pixels, channels[c], mask, firstRow);
  }
}

const float* SmoothedRowStream::row(int c, int y) {
  for (; next_ <= y; ++next_) {
    for (int plane = 0; plane < 3; ++plane) {
      smoothers_[plane].makeNext(keptRow(plane, next_));
    }
  }
  return keptRow(c, y);
}

}  // namespace scribeline
