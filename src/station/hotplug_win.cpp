// The system's list of serial ports through the registry, where Windows adds and
// removes a value under SERIALCOMM as a port comes and goes (a USB adapter, a
// virtual port's driver), and the port map through the file system.
#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QWinEventNotifier>

#include "hotplug.h"
#include "portlist.h"

struct TPortWatch::TDevices {
    HKEY key = nullptr;
    HANDLE event = nullptr;
    QWinEventNotifier* notifier = nullptr;

    // The notice is asked for once at a time: each change ends it.
    bool Arm() {
        return RegNotifyChangeKeyValue(key, FALSE,
                                       REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event,
                                       TRUE) == ERROR_SUCCESS;
    }

    ~TDevices() {
        delete notifier;
        if (key) RegCloseKey(key);
        if (event) CloseHandle(event);
    }
};

TPortWatch::TPortWatch(QObject* parent) : QObject(parent), map_(new QFileSystemWatcher(this)) {
    const auto changed = [this] {
        WatchMap();  // the file or its folder may have been made or removed meanwhile
        emit Changed();
    };
    connect(map_, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(map_, &QFileSystemWatcher::fileChanged, this, changed);
    WatchMap();

    // The key is the device manager's own and volatile: a machine that has never
    // had a serial port may lack it, and then only the port map is watched.
    auto* devices = new TDevices;
    devices->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!devices->event ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_NOTIFY,
                      &devices->key) != ERROR_SUCCESS ||
        !devices->Arm()) {
        delete devices;
        return;
    }
    devices_ = devices;
    devices_->notifier = new QWinEventNotifier(devices_->event);
    connect(devices_->notifier, &QWinEventNotifier::activated, this, [this] {
        devices_->Arm();
        emit Changed();
    });
}

TPortWatch::~TPortWatch() {
    delete devices_;
}

// The port map file where it exists, and the folder it is in, or the nearest one
// above that exists (a new user may have no application-data folder of the
// program at all): a map made after the start is seen too, one level at a time.
// An editor that saves by replacing the file ends the file's watch; the folder's
// sees the new one.
void TPortWatch::WatchMap() {
    const QString file =
        QDir::cleanPath(QDir::fromNativeSeparators(QString::fromStdString(PortMapFolder())));
    if (file.isEmpty()) return;
    QStringList wanted;
    if (QFileInfo(file).isFile()) wanted << file;
    QString path = file;
    while (true) {
        const QString above = QFileInfo(path).path();
        if (above == path) break;  // the root
        path = above;
        if (QFileInfo(path).isDir()) {
            wanted << path;
            break;
        }
    }
    const QStringList watched = map_->files() + map_->directories();
    for (const QString& path : watched)
        if (!wanted.contains(path)) map_->removePath(path);
    for (const QString& path : wanted)
        if (!watched.contains(path)) map_->addPath(path);
}
