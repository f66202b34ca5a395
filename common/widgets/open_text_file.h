#pragma once
// Opens a text file the program saved (a monitor record, a log) for the engineer to read, in
// the platform's text editor. One place for what differs by platform.

#include <QString>

namespace widgets {

// On Windows the file opens in Notepad, and an empty path opens an empty Notepad. Elsewhere the
// desktop's handler for the file opens it, and an empty path opens nothing. False when nothing
// could be started.
bool OpenTextFile(const QString& path);

} // namespace widgets
