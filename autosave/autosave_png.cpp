#include "autosave/autosave_png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace scribeline {
namespace {

constexpr int kMaxPaletteColours = ColourNumbers::kMostColours;

void appendToBuffer(png_structp writer, png_bytep data, png_size_t length) {
  auto* buffer =
      static_cast<std::vector<unsigned char>*>(png_get_io_ptr(writer));
  buffer->insert(buffer->end(), data, data + length);
}

void flushNothing(png_structp) {}

// How a row of the image is written: as it is (BGR), or as palette indices
// made from the mask's colour numbers.
struct RowSource {
  const cv::Mat& image;              // the BGR mask, or its numbers
  const unsigned char* renumber;     // numbers to indices; null: BGR
  const std::uint32_t* paletteKeys;  // with renumber: the palette
  int paletteSize;
};

// libpng reports errors by longjmp: this function holds no object with a
// destructor, so the jump skips nothing; `row` and `png` are the caller's.
// With a palette each row is mapped to indices in `row` before it is
// written.
bool encodeRows(png_structp writer, png_infop info, const RowSource& source,
                unsigned char* row, std::vector<unsigned char>* png) {
  const cv::Mat& mask = source.image;
  const bool palette = source.renumber != nullptr;
  if (setjmp(png_jmpbuf(writer))) return false;
  png_set_write_fn(writer, png, appendToBuffer, flushNothing);
  png_set_IHDR(writer, info, static_cast<png_uint_32>(mask.cols),
               static_cast<png_uint_32>(mask.rows), 8,
               palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (palette) {
    png_color entries[kMaxPaletteColours];
    const std::uint32_t* keys = source.paletteKeys;
    const int count = source.paletteSize;
    for (int i = 0; i < count; ++i) {
      entries[i] = png_color{static_cast<png_byte>(keys[i] >> 16),
                             static_cast<png_byte>(keys[i] >> 8),
                             static_cast<png_byte>(keys[i])};
    }
    png_set_PLTE(writer, info, entries, count);
  }
  png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(writer, Z_BEST_SPEED);
  png_set_compression_strategy(writer, Z_RLE);
  png_write_info(writer, info);
  if (!palette) png_set_bgr(writer);
  for (int y = 0; y < mask.rows; ++y) {
    const unsigned char* pixels = mask.ptr<unsigned char>(y);
    if (!palette) {
      png_write_row(writer, pixels);
      continue;
    }
    for (int x = 0; x < mask.cols; ++x) row[x] = source.renumber[pixels[x]];
    png_write_row(writer, row);
  }
  png_write_end(writer, info);
  return true;
}

}  // namespace

Result<std::vector<unsigned char>> encodeAutosavePng(const cv::Mat& mask) {
  if (mask.empty() || mask.type() != CV_8UC3)
    return Status::failure("the mask cannot be encoded as PNG");
  // Numbered in the order the rows show the colours, the mask is written
  // from its numbers; past 256 colours, as RGB.
  ColourNumbers colours;
  cv::Mat numbers(mask.size(), CV_8UC1);
  if (colours.number(mask, numbers))
    return encodeAutosavePng(numbers, colours.colours());
  numbers.release();
  std::vector<unsigned char> png;
  png.reserve(mask.total() / 8);
  png_structp writer =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  const RowSource source{mask, nullptr, nullptr, 0};
  const bool ok = info && encodeRows(writer, info, source, nullptr, &png);
  png_destroy_write_struct(&writer, info ? &info : nullptr);
  if (!ok) return Status::failure("the mask cannot be encoded as PNG");
  return png;
}

Result<std::vector<unsigned char>> encodeAutosavePng(
    const cv::Mat& numbers, const std::vector<std::uint32_t>& colours) {
  if (numbers.empty() || numbers.type() != CV_8UC1)
    return Status::failure("the mask cannot be encoded as PNG");
  // The palette lists the colours in the order the rows first show them, as
  // for a BGR mask.
  unsigned char renumber[kMaxPaletteColours] = {};
  bool seen[kMaxPaletteColours] = {};
  std::uint32_t keys[kMaxPaletteColours];
  int count = 0;
  for (int y = 0; y < numbers.rows && count < static_cast<int>(colours.size());
       ++y) {
    const unsigned char* row = numbers.ptr<unsigned char>(y);
    for (int x = 0; x < numbers.cols; ++x) {
      if (seen[row[x]]) continue;
      seen[row[x]] = true;
      renumber[row[x]] = static_cast<unsigned char>(count);
      keys[count++] = colours[row[x]];
    }
  }
  std::vector<unsigned char> row(static_cast<std::size_t>(numbers.cols));
  std::vector<unsigned char> png;
  png.reserve(numbers.total() / 8);
  png_structp writer =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  const RowSource source{numbers, renumber, keys, count};
  const bool ok = info && encodeRows(writer, info, source, row.data(), &png);
  png_destroy_write_struct(&writer, info ? &info : nullptr);
  if (!ok) return Status::failure("the mask cannot be encoded as PNG");
  return png;
}

}  // namespace scribeline
