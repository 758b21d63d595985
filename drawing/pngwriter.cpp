#include "pngwriter.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <exception>
#include <vector>

namespace varlush {

// libpng reports a failure by a longjmp back to the last setjmp on its
// jmp_buf, never by a C++ exception: one thrown through its C frames would be
// undefined. So every call into libpng sits right after a setjmp in a frame
// of ours that holds nothing to destroy, and what failed (the sink's own
// exception, kept aside by the write callback, or libpng's error) is thrown
// from there.
struct PngWriter::Png {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const ByteSink *sink = nullptr;
    std::exception_ptr sinkFailure;
    // libpng hands over a chunk in four pieces (length, name, data, check
    // sum); they go to the sink in pieces of this size instead.
    std::vector<unsigned char> pending;
    static constexpr std::size_t PieceSize = 256 * 1024;
    std::vector<png_bytep> rows;

    ~Png() { png_destroy_write_struct(&png, &info); }

    [[noreturn]] void fail()
    {
        if (sinkFailure)
            std::rethrow_exception(sinkFailure);
        throw PictureError(PictureError::Reason::NotEncoded);
    }

    static void write(png_structp png, png_bytep data, png_size_t size)
    {
        auto *self = static_cast<Png *>(png_get_io_ptr(png));
        try {
            self->pending.insert(self->pending.end(), data, data + size);
            if (self->pending.size() >= PieceSize)
                self->flushPending();
            return;
        } catch (...) {
            self->sinkFailure = std::current_exception();
        }
        png_error(png, "write");
    }
    static void flush(png_structp) {}
    [[noreturn]] static void error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void warning(png_structp, png_const_charp) {}

    void flushPending()
    {
        (*sink)(pending.data(), pending.size());
        pending.clear();
    }
};

static const char *pictureMessage(PictureError::Reason reason)
{
    switch (reason) {
    case PictureError::Reason::NoMemory: return "не хватает памяти для картинки";
    case PictureError::Reason::NotEncoded: return "не удаётся закодировать PNG";
    }
    return "картинка не получилась";
}

PictureError::PictureError(Reason reason) : MapError(pictureMessage(reason)), reason_(reason) {}

namespace {

int zlibStrategy(PngSettings::Strategy strategy)
{
    switch (strategy) {
    case PngSettings::Strategy::Default: return Z_DEFAULT_STRATEGY;
    case PngSettings::Strategy::Filtered: return Z_FILTERED;
    case PngSettings::Strategy::Rle: return Z_RLE;
    case PngSettings::Strategy::HuffmanOnly: return Z_HUFFMAN_ONLY;
    }
    return Z_DEFAULT_STRATEGY;
}

int pngFilters(unsigned filters)
{
    int png = 0;
    png |= filters & PngSettings::None ? PNG_FILTER_NONE : 0;
    png |= filters & PngSettings::Sub ? PNG_FILTER_SUB : 0;
    png |= filters & PngSettings::Up ? PNG_FILTER_UP : 0;
    png |= filters & PngSettings::Average ? PNG_FILTER_AVG : 0;
    png |= filters & PngSettings::Paeth ? PNG_FILTER_PAETH : 0;
    return png == 0 ? PNG_FILTER_NONE : png;
}

} // namespace

PngWriter::PngWriter(const ByteSink &sink, int width, int height, int dotsPerMeterX, int dotsPerMeterY,
                     PngSettings settings)
    : png_(new Png)
{
    Png &p = *png_;
    p.sink = &sink;
    p.pending.reserve(Png::PieceSize + 64 * 1024);
    p.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &p, Png::error, Png::warning);
    if (!p.png)
        throw PictureError(PictureError::Reason::NoMemory);
    p.info = png_create_info_struct(p.png);
    if (!p.info)
        throw PictureError(PictureError::Reason::NoMemory);
    if (setjmp(png_jmpbuf(p.png)))
        p.fail();
    png_set_write_fn(p.png, &p, Png::write, Png::flush);
    png_set_compression_level(p.png, settings.level);
    png_set_compression_strategy(p.png, zlibStrategy(settings.strategy));
    png_set_compression_mem_level(p.png, settings.memoryLevel);
    png_set_filter(p.png, PNG_FILTER_TYPE_BASE, pngFilters(settings.filters));
    png_set_IHDR(p.png, p.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (dotsPerMeterX > 0 && dotsPerMeterY > 0)
        png_set_pHYs(p.png, p.info, static_cast<png_uint_32>(dotsPerMeterX), static_cast<png_uint_32>(dotsPerMeterY),
                     PNG_RESOLUTION_METER);
    png_write_info(p.png, p.info);
    // RGB32 pixels are 32-bit words 0xffRRGGBB: without the unused byte,
    // and in memory order B, G, R on a little-endian machine.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    png_set_filler(p.png, 0, PNG_FILLER_BEFORE);
#else
    png_set_bgr(p.png);
    png_set_filler(p.png, 0, PNG_FILLER_AFTER);
#endif
}

PngWriter::~PngWriter() = default;

void PngWriter::writeRows(const std::uint32_t *first, int count, std::ptrdiff_t stride)
{
    Png &p = *png_;
    p.rows.resize(static_cast<std::size_t>(count));
    const auto *bytes = reinterpret_cast<const unsigned char *>(first);
    for (int y = 0; y < count; ++y)
        // libpng copies each row before changing it.
        p.rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(bytes + y * stride);
    if (setjmp(png_jmpbuf(p.png)))
        p.fail();
    png_write_rows(p.png, p.rows.data(), static_cast<png_uint_32>(p.rows.size()));
}

void PngWriter::finish()
{
    Png &p = *png_;
    if (setjmp(png_jmpbuf(p.png)))
        p.fail();
    png_write_end(p.png, p.info);
    p.flushPending();
}

} // namespace varlush
