#include "preview.h"

#include "safefile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace varlush {

PreviewSize previewSize(int size)
{
    // Rows * size / Columns, rounded as the drawing library rounds a scaled length.
    return {size, (2 * Rows * size + Columns) / (2 * Columns)};
}

namespace {

// Draws the picture a row at a time.
class PreviewDrawer {
public:
    PreviewDrawer(const LevelSet &levels, int level, int size);
    PreviewSize size() const { return size_; }
    // Row y of the picture, into `pixels` (size().width words).
    void drawRow(int y, std::uint32_t *pixels);

private:
    // The source pixels (of the level drawn at build time) that one picture
    // pixel covers, and the share of each: weights_[weight .. weight + count).
    struct Span {
        int first;
        int count;
        std::size_t weight;
    };
    void spans(int from, int to, std::vector<Span> &spans);
    void sourceRow(int y, unsigned char *rgb) const;

    const Code *codes_;
    PreviewSize size_;
    std::vector<Span> columns_, rows_;
    std::vector<float> weights_;
    std::vector<float> sums_;           // R, G, B of each pixel of the row
    std::vector<unsigned char> source_; // a row of the level at the cells' size
};

PreviewDrawer::PreviewDrawer(const LevelSet &levels, int level, int size)
    : codes_(levels.levelData(level)), size_(previewSize(size))
{
    spans(Columns * PreviewCellSize, size_.width, columns_);
    spans(Rows * PreviewCellSize, size_.height, rows_);
    sums_.resize(3 * static_cast<std::size_t>(size_.width));
    source_.resize(3 * Columns * PreviewCellSize);
}

// Picture pixel i covers [i, i + 1) * from / to of the source: whole source
// pixels inside, parts of those at its ends. A box filter, by hand: the
// libraries that shrink pictures (Qt, gdk-pixbuf, pixman) want the source as
// a picture in memory, which here is 4 MB of cells side by side that exist
// only as six cells, and loading them would cost what this is for.
void PreviewDrawer::spans(int from, int to, std::vector<Span> &spans)
{
    const double step = double(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * step, end = std::min((i + 1) * step, double(from));
        Span span{int(begin), 0, weights_.size()};
        for (int k = span.first; k < end; ++k, ++span.count)
            weights_.push_back(float((std::min(end, k + 1.0) - std::max(begin, double(k))) / step));
        spans.push_back(span);
    }
}

// Row `y` (0 .. Rows * PreviewCellSize - 1) of the level drawn at build time's
// size: each cell's own row, then what the cells drawn after it paint over it.
void PreviewDrawer::sourceRow(int y, unsigned char *rgb) const
{
    const int cellRow = y / PreviewCellSize, cellY = y % PreviewCellSize;
    const bool lastRow = cellRow == Rows - 1;
    const Code *codes = codes_ + cellRow * Columns;
    constexpr int rowBytes = 3 * PreviewCellSize;
    for (int column = 0; column < Columns; ++column) {
        const Code code = codes[column];
        const int cell = code >= 0 && code < PreviewCellCount - 1 ? code : PreviewCellCount - 1;
        std::copy_n(previewCells[cell] + cellY * rowBytes, rowBytes, rgb + column * rowBytes);
    }
    auto paint = [&](int column, int neighbour) {
        const PreviewCover::Row &covered = previewCovers[neighbour].rows[cellY];
        for (int x = covered.from; x < covered.to; ++x)
            std::copy_n(previewLine, 3, rgb + column * rowBytes + 3 * x);
    };
    // In the order they are drawn: the one to the right, then those below.
    for (int column = 0; column < Columns; ++column) {
        const bool lastColumn = column == Columns - 1;
        if (!lastColumn)
            paint(column, 0);
        if (!lastRow) {
            if (column > 0)
                paint(column, 1);
            paint(column, 2);
            if (!lastColumn)
                paint(column, 3);
        }
    }
}

void PreviewDrawer::drawRow(int y, std::uint32_t *pixels)
{
    std::fill(sums_.begin(), sums_.end(), 0.0f);
    const Span &down = rows_[static_cast<std::size_t>(y)];
    for (int j = 0; j < down.count; ++j) {
        sourceRow(down.first + j, source_.data());
        const float shareY = weights_[down.weight + static_cast<std::size_t>(j)];
        float *sum = sums_.data();
        for (const Span &across : columns_) {
            const unsigned char *rgb = source_.data() + 3 * across.first;
            const float *share = weights_.data() + across.weight;
            float r = 0, g = 0, b = 0;
            for (int i = 0; i < across.count; ++i, rgb += 3) {
                r += share[i] * rgb[0];
                g += share[i] * rgb[1];
                b += share[i] * rgb[2];
            }
            sum[0] += shareY * r;
            sum[1] += shareY * g;
            sum[2] += shareY * b;
            sum += 3;
        }
    }
    const float *sum = sums_.data();
    for (int x = 0; x < size_.width; ++x, sum += 3) {
        auto channel = [](float value) { return std::min(std::uint32_t(value + 0.5f), 255u); };
        pixels[x] = 0xff000000u | channel(sum[0]) << 16 | channel(sum[1]) << 8 | channel(sum[2]);
    }
}

} // namespace

void drawPreview(const LevelSet &levels, int level, int size, const std::function<void(const std::uint32_t *)> &row)
{
    PreviewDrawer drawer(levels, level, size);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(drawer.size().width));
    for (int y = 0; y < drawer.size().height; ++y) {
        drawer.drawRow(y, pixels.data());
        row(pixels.data());
    }
}

void writePreview(const LevelSet &levels, int level, int size, const ByteSink &sink)
{
    const PreviewSize picture = previewSize(size);
    // 96 dots per inch, as the drawing library's pictures say.
    PngWriter png(sink, picture.width, picture.height, 3780, 3780);
    drawPreview(levels, level, size, [&](const std::uint32_t *row) { png.writeRows(row, 1, 0); });
    png.finish();
}

void writePreview(const LevelSet &levels, int level, int size, const std::string &path)
{
    writeFileSafely([&](const ByteSink &sink) { writePreview(levels, level, size, sink); }, path);
}

} // namespace varlush
