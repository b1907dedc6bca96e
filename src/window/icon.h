// The program's icon on its taskbar entry.
#pragma once

#include <QIcon>

// 16 x 16 pixels of 16 colours (the same picture as the installed icon file),
// made from pixels held here: reading an image file would first load the
// image format plugins of the system.
QIcon WindowIcon();
