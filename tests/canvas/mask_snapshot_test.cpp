#include "canvas/mask_snapshot.h"

#include <gtest/gtest.h>

#include <string>

namespace scribeline {
namespace {

// A mask of `colours` colours in stripes of random widths (runs shorter and
// longer than the eight pixels numbered at a time).
cv::Mat stripes(int colours, cv::Size size, int seed) {
  cv::Mat mask(size, CV_8UC3);
  cv::RNG rng(seed);
  for (int x = 0; x < size.width;) {
    const int c = rng.uniform(0, colours);
    const int end = std::min(size.width, x + rng.uniform(1, 20));
    mask.colRange(x, end).setTo(cv::Scalar(c & 0xFF, c >> 8, 7));
    x = end;
  }
  return mask;
}

// The snapshot tells the mask taken from any change of a pixel, size or
// type, whether it holds the mask as colour numbers or, beyond 256 colours,
// as itself; it keeps the pixels as they were when taken.
TEST(MaskSnapshotTest, TellsTheMaskTakenFromAnyOther) {
  for (const int colours : {1, 25, 256, 257, 600}) {
    SCOPED_TRACE("colours " + std::to_string(colours));
    cv::Mat mask = stripes(colours, {700, 9}, colours);
    const cv::Mat taken = mask.clone();
    MaskSnapshot snapshot;
    EXPECT_FALSE(snapshot.sameAs(mask));
    snapshot.take(mask);
    EXPECT_TRUE(snapshot.sameAs(taken));
    mask.at<cv::Vec3b>(8, 699)[2] ^= 1;
    EXPECT_FALSE(snapshot.sameAs(mask));
    EXPECT_TRUE(snapshot.sameAs(taken));
    EXPECT_FALSE(snapshot.sameAs(taken.rowRange(0, 8)));
    cv::Mat grey;
    cv::extractChannel(taken, grey, 0);
    EXPECT_FALSE(snapshot.sameAs(grey));
    snapshot.clear();
    EXPECT_FALSE(snapshot.sameAs(taken));
  }
}

TEST(MaskSnapshotTest, UniformSnapshotIsTheMaskOfOneColour) {
  MaskSnapshot snapshot;
  snapshot.takeUniform(cv::Mat::zeros(5, 6, CV_8UC1), cv::Vec3b(0, 0, 0));
  cv::Mat blank = cv::Mat::zeros(5, 6, CV_8UC3);
  EXPECT_TRUE(snapshot.sameAs(blank));
  blank.at<cv::Vec3b>(2, 3) = cv::Vec3b(0, 0, 128);
  EXPECT_FALSE(snapshot.sameAs(blank));
}

}  // namespace
}  // namespace scribeline
