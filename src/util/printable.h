// Text from outside the program (file and device names, USB descriptions, a
// receiver's bytes) made safe to print on a line of its own: a name with a line
// break in it could otherwise forge a line of the run log or of a block meant to
// be pasted into a shell, and an escape sequence could drive the terminal.
#pragma once

#include <string>

// The text with every control character written as an escape: line feed,
// carriage return and tab as \n, \r and \t, every other control character of
// ASCII (and DEL) as \xHH. Bytes that are no UTF-8, and the control characters
// U+0080..U+009F, are written as \xHH for each of their bytes. Everything else,
// backslashes and any other UTF-8 character included, stays as it is.
std::string Printable(const std::string& text);
