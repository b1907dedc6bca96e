// Saves the centred rectangle of the X screen where the window lies, for the
// screenshot script: screengrab OUT.png WIDTH HEIGHT.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.png WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen->size();
    const QPixmap shot =
        screen->grabWindow(0, std::max(0, (size.width() - width) / 2),
                           std::max(0, (size.height() - height) / 2), width, height);
    return shot.save(argv[1]) ? 0 : 1;
}
