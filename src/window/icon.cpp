#include "icon.h"

#include <QImage>
#include <QPixmap>

namespace {

// One digit per pixel, its colour's index below: the map scripts/make-icon.py
// writes the icon file from, which the layout test compares this with.
const char* const Pixels[16] = {
    "0000000000000000", "0111111111111110", "0122222222222210", "0123222222232210",
    "0123322222332210", "0123232223232210", "0123223232232210", "0123222322232210",
    "0123222222232210", "0123222222232210", "0122222222222210", "0144444444444410",
    "0145464444444410", "0144444444444410", "0111111111111110", "0000000000000000",
};

const QRgb Colours[] = {
    qRgba(0, 0, 0, 0),       // transparent
    qRgb(0x20, 0x20, 0x30),  //
    qRgb(0x00, 0x40, 0xA0),  //
    qRgb(0xFF, 0xFF, 0xFF),  //
    qRgb(0xC0, 0xC0, 0xC0),  //
    qRgb(0x00, 0xC8, 0x00),  //
    qRgb(0xDC, 0x00, 0x00),  //
};

}  // namespace

QIcon WindowIcon() {
    QImage image(16, 16, QImage::Format_Indexed8);
    image.setColorTable(QList<QRgb>(std::begin(Colours), std::end(Colours)));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) image.setPixel(x, y, static_cast<uint>(Pixels[y][x] - '0'));
    return QIcon(QPixmap::fromImage(image));
}
