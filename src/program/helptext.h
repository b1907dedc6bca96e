// The texts that tell how the program is used: --help on a terminal and the
// window's help box.
#pragma once

#include <string>

// --help: the usage, every option of the program's table, the files and the
// exit statuses.
std::string HelpText();
// The window's help box (F1): the version, what the keys and the easily misread
// buttons do, where the files, the manual and the README are, the licence. The
// first line is the heading.
std::string WindowHelpText();
