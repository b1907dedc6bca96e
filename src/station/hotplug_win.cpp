// Windows names its COM ports itself and has no port map: there is nothing to
// watch here yet (device arrival would come as WM_DEVICECHANGE to a window).
#include "hotplug.h"

struct TPortWatch::TDevices {};

TPortWatch::TPortWatch(QObject* parent) : QObject(parent) {}

TPortWatch::~TPortWatch() = default;

void TPortWatch::WatchMap() {}
