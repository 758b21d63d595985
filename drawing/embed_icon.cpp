// Build helper: renders an SVG picture at the given sizes into a C++ include
// file of premultiplied ARGB pixels, so that the program can show it without
// parsing SVG or decoding images: the program's icon at start-up, and the
// tiles where Qt has no SVG renderer (the static Windows build).
//   embed_icon [--name NAME] IN.svg OUT.inc SIZE...
// OUT.inc defines `NAMESizes` and `NAMEPixels` (one array of SIZE x SIZE
// pixels for each size, in that order, rows from the top); NAME is
// embeddedIcon unless given. The pixels are exactly what the drawing
// library's SVG path draws at that size.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    QByteArray name = "embeddedIcon";
    if (argc > 2 && std::strcmp(argv[1], "--name") == 0) {
        name = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: embed_icon [--name NAME] IN.svg OUT.inc SIZE...\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "embed_icon: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0 || size > 512) {
            std::fprintf(stderr, "embed_icon: bad size %s\n", argv[i]);
            return 2;
        }
        sizes.push_back(size);
    }

    QByteArray out = "// Made by embed_icon from " + QByteArray(argv[1]) + "; do not edit.\n";
    out += "static const int " + name + "Sizes[] = {";
    for (const int size : sizes)
        out += QByteArray::number(size) + ", ";
    out += "};\n";
    for (std::size_t n = 0; n < sizes.size(); ++n) {
        const int size = sizes[n];
        // As the SVG icon engine draws it: transparent, then the picture scaled to fill the square.
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        out += "static const unsigned int " + name + "Pixels" + QByteArray::number(int(n)) + "[] = {";
        for (int y = 0; y < size; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            out += "\n";
            for (int x = 0; x < size; ++x)
                out += "0x" + QByteArray::number(line[x], 16).rightJustified(8, '0') + ",";
        }
        out += "\n};\n";
    }
    out += "static const unsigned int *const " + name + "Pixels[] = {";
    for (std::size_t n = 0; n < sizes.size(); ++n)
        out += name + "Pixels" + QByteArray::number(int(n)) + ", ";
    out += "};\n";

    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.flush()) {
        std::fprintf(stderr, "embed_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
