#pragma once
// Qt's own dialogs and buttons in Simplified Chinese, as the rest of both programs.

class QCoreApplication;

namespace widgets {

// Installs Qt's Simplified Chinese translations (qtbase) on `app`. False when they are not
// installed; Qt's texts then stay English.
bool LoadChineseTranslations(QCoreApplication& app);

// Makes Qt's idea of the system's locale Simplified Chinese, whatever the desktop's language:
// file types, sizes and dates in Qt's file dialogs read Chinese. Call before the application
// object is made. The environment the program's children inherit is left as it was.
void UseChineseLocale();

} // namespace widgets
