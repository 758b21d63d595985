// PNG files written a band of rows at a time, so that a picture never has to
// be held whole.
#pragma once

#include "errors.h"
#include "safefile.h"

#include <cstdint>
#include <memory>

namespace varlush {

// How the rows are compressed: zlib's level and strategy, and the filters
// libpng may choose from for each row (more than one: it tries each and takes
// the one whose row looks smallest).
struct PngSettings {
    enum Filter : unsigned { None = 1, Sub = 2, Up = 4, Average = 8, Paeth = 16, All = 31 };
    enum class Strategy { Default, Filtered, Rle, HuffmanOnly };

    int level; // zlib's, 1 .. 9
    Strategy strategy;
    unsigned filters;    // Filter bits
    int memoryLevel = 8; // zlib's, 1 .. 9: the size of its tables of matches

    // What the pictures are written with: bench/bench_png.cpp found it the
    // fastest that keeps a 99-level contact sheet at scale 4 within 10 % of
    // the size libpng's defaults give (which are what Qt's own writer uses),
    // both for a map like the sample's and for one where no two cells side by
    // side are alike: about 0.45 x the time, 1.02 x and 1.06 x the size. A
    // sheet repeats the same few tiles, which zlib finds best in rows left
    // unfiltered; trying every filter on every row, as the defaults do, costs
    // half of their time.
    static PngSettings chosen() { return {7, Strategy::Filtered, None}; }
    // libpng's (and Qt's) defaults.
    static PngSettings defaults() { return {6, Strategy::Filtered, All}; }
};

// A picture that could not be made.
class PictureError : public varlush::MapError {
public:
    enum class Reason { NoMemory, NotEncoded };
    explicit PictureError(Reason reason);
    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

// An 8-bit RGB PNG file of width x height pixels, written through libpng to
// `sink` as it is made. Qt's own writer (QImageWriter, QImage::save) encodes
// only a whole QImage, so a picture written with it must first be drawn whole:
// 800 MB for a sheet of 99 levels at scale 4. libpng takes the rows as they
// come. It needs no Qt, so that mptool can write small pictures without
// loading it (preview.h). Throws what the sink throws, or PictureError when
// libpng fails.
class PngWriter {
public:
    PngWriter(const varlush::ByteSink &sink, int width, int height, int dotsPerMeterX, int dotsPerMeterY,
              PngSettings settings = PngSettings::chosen());
    ~PngWriter();
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    // The next `count` rows, top to bottom, each as wide as the picture and
    // `stride` bytes after the one before: pixels as 32-bit words 0xffRRGGBB
    // (Qt's RGB32).
    void writeRows(const std::uint32_t *first, int count, std::ptrdiff_t stride);
    // The end of the file, once every row is written.
    void finish();

private:
    struct Png;
    std::unique_ptr<Png> png_;
};

} // namespace varlush
