// Build helper: draws the cells that previews are made of (preview.h) with
// the drawing library's own drawCell, and writes them as a C++ source file,
// so that a preview is drawn as the editor draws a cell without loading Qt.
//   preview_cells OUT.cpp
#include "TileList.h"
#include "preview.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: preview_cells OUT.cpp\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    std::FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Made by preview_cells at build time: the cells of previews (preview.h).\n"
                      "#include \"preview.h\"\n\n"
                      "namespace varlush {\n\n");
    const varlush::TileList tiles;
    const int size = varlush::PreviewCellSize;
    const double scale = double(size) / varlush::TileList::Size;
    // A cell drawn as a picture of a level at that scale draws it.
    auto draw = [&](int code) {
        QImage image(size, size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(scale, scale);
        varlush::drawCell(painter, &tiles, 0, 0, code, scale);
        return image;
    };

    // What the cells drawn after a cell (to its right, below it and to the
    // left, below it, below it and to the right) paint over it: the ends of
    // their frames' lines. Found by drawing each alone beside a cell's place
    // on a colour that no drawing uses; in each row of the cell it must be one
    // run of pixels in one colour.
    const QRgb unused = qRgb(1, 2, 3);
    const int later[][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    QRgb line = 0;
    bool haveLine = false;
    std::fprintf(out, "const PreviewCover previewCovers[4] = {\n");
    for (const auto &neighbour : later) {
        QImage image(3 * size, 3 * size, QImage::Format_RGB32);
        image.fill(unused);
        QPainter painter(&image);
        painter.scale(scale, scale);
        varlush::drawFramedSquare(painter, (1 + neighbour[0]) * varlush::TileList::Size,
                                  (1 + neighbour[1]) * varlush::TileList::Size);
        painter.end();
        std::fprintf(out, "    {{");
        for (int y = 0; y < size; ++y) {
            int from = 0, to = 0;
            for (int x = 0; x < size; ++x) {
                const QRgb pixel = image.pixel(size + x, size + y);
                if (pixel == unused)
                    continue;
                if ((haveLine && pixel != line) || (to > from && to != x)) {
                    std::fprintf(stderr, "preview_cells: a later cell paints more than a line over a cell\n");
                    return 1;
                }
                line = pixel;
                haveLine = true;
                if (to == from)
                    from = x;
                to = x + 1;
            }
            std::fprintf(out, "%s{%d, %d}", y ? ", " : "", from, to);
        }
        std::fprintf(out, "}},\n");
    }
    std::fprintf(out, "};\nconst unsigned char previewLine[3] = {%d, %d, %d};\n\n", qRed(line), qGreen(line),
                 qBlue(line));

    std::fprintf(out,
                 "const unsigned char previewCells[PreviewCellCount][PreviewCellSize * PreviewCellSize * 3] = {\n");
    for (int cell = 0; cell < varlush::PreviewCellCount; ++cell) {
        // The last one has no picture: a code without one.
        const QImage image = draw(cell < varlush::PreviewCellCount - 1 ? cell : -1);
        std::fprintf(out, "    {");
        for (int y = 0; y < image.height(); ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            std::fprintf(out, "\n        ");
            for (int x = 0; x < image.width(); ++x)
                std::fprintf(out, "%d,%d,%d,", qRed(row[x]), qGreen(row[x]), qBlue(row[x]));
        }
        std::fprintf(out, "\n    },\n");
    }
    std::fprintf(out, "};\n\n} // namespace varlush\n");
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
