#pragma once
// Qt's own dialogs and buttons in Simplified Chinese, as the rest of both programs.

class QCoreApplication;

namespace widgets {

// Installs Qt's Simplified Chinese translations (qtbase) on `app`. False when they are not
// installed; Qt's texts then stay English.
bool LoadChineseTranslations(QCoreApplication& app);

} // namespace widgets
