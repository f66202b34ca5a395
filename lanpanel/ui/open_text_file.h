#pragma once
// Opens a saved text file for the engineer to read: the one function both programs share.

#include "common/widgets/open_text_file.h"

namespace lanpanel::ui {

inline void OpenTextFile(const QString& path) {
    widgets::OpenTextFile(path);
}

} // namespace lanpanel::ui
