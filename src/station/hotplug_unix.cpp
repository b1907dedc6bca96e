// Serial devices through udev, the port map through inotify. udev announces a
// device once its rules have run: the node has its group and mode and the
// /dev/serial/by-id and by-path links exist, so the probe's first open does not
// race them, as it would on a watch of /dev, where the node appears first, owned
// by root, and the by-id folder does not even exist before the first adapter.
#include <libudev.h>

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include "hotplug.h"
#include "portlist.h"

struct TPortWatch::TDevices {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    QSocketNotifier* notifier = nullptr;

    ~TDevices() {
        delete notifier;
        if (monitor) udev_monitor_unref(monitor);
        if (context) udev_unref(context);
    }
};

TPortWatch::TPortWatch(QObject* parent) : QObject(parent), map_(new QFileSystemWatcher(this)) {
    connect(map_, &QFileSystemWatcher::directoryChanged, this, [this] {
        WatchMap();  // the folder may have been made or removed meanwhile
        emit Changed();
    });
    WatchMap();

    // Without udev (a container, a system without it) only the port map is watched.
    auto* devices = new TDevices;
    devices->context = udev_new();
    if (devices->context)
        devices->monitor = udev_monitor_new_from_netlink(devices->context, "udev");
    if (!devices->monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(devices->monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(devices->monitor) < 0) {
        delete devices;
        return;
    }
    devices_ = devices;
    devices_->notifier =
        new QSocketNotifier(udev_monitor_get_fd(devices_->monitor), QSocketNotifier::Read);
    connect(devices_->notifier, &QSocketNotifier::activated, this, [this] {
        bool added_or_removed = false;
        while (udev_device* device = udev_monitor_receive_device(devices_->monitor)) {
            const char* action = udev_device_get_action(device);
            if (action && (std::string(action) == "add" || std::string(action) == "remove"))
                added_or_removed = true;
            udev_device_unref(device);
        }
        if (added_or_removed) emit Changed();
    });
}

TPortWatch::~TPortWatch() {
    delete devices_;
}

// The port map folder where it exists, else the nearest folder above it that
// exists, however far up (a new user may have no configuration folder at all): a
// map made after the start is seen too, one level at a time.
void TPortWatch::WatchMap() {
    const QString folder = QString::fromStdString(PortMapFolder());
    if (folder.isEmpty()) return;
    QStringList wanted;
    QString path = QDir::cleanPath(folder);
    if (QFileInfo(path).isDir()) wanted << path;
    while (true) {
        const QString above = QFileInfo(path).path();
        if (above == path) break;  // the root
        path = above;
        if (QFileInfo(path).isDir()) {
            wanted << path;  // the map's own folder too: its going is seen
            break;
        }
    }
    const QStringList watched = map_->directories();
    for (const QString& path : watched)
        if (!wanted.contains(path)) map_->removePath(path);
    for (const QString& path : wanted)
        if (!watched.contains(path)) map_->addPath(path);
}
