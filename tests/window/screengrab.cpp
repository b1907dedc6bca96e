// Saves a rectangle of the X screen for the screenshot script: the centred one,
// where a window lies, or the one at X, Y: screengrab OUT.png WIDTH HEIGHT [X Y].
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: %s OUT.png WIDTH HEIGHT [X Y]\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen->size();
    const int x = argc == 6 ? std::atoi(argv[4]) : std::max(0, (size.width() - width) / 2);
    const int y = argc == 6 ? std::atoi(argv[5]) : std::max(0, (size.height() - height) / 2);
    const QPixmap shot = screen->grabWindow(0, x, y, width, height);
    return shot.save(argv[1]) ? 0 : 1;
}
