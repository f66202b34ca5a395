// lanpanel: the PC end of a PQ4820-family relay's network link.

#include "app_look.h"
#include "common/widgets/chinese_ui.h"
#include "common/widgets/file_dialog_fit.h"
#include "common/widgets/sound_player.h"
#include "lanpanel/engine/lan_core.h"
#include "main_dialog.h"
#include "prompter.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Comes before the QApplication is made; the steps after it take the app object.
    widgets::UseChineseLocale();
    QApplication app(argc, argv);
    widgets::LoadChineseTranslations(app);
    widgets::FitFileDialogs(app);
    QApplication::setApplicationName(QStringLiteral("lanpanel"));
    lanpanel::ui::ApplyLanpanelLook(app);

    widgets::SoundPlayer sounds;
    lanpanel::LanCore core;
    core.KeepSessionLog(true);
    lanpanel::ui::BoxPrompter prompter;
    lanpanel::ui::MainDialog dialog(core, prompter, &sounds);
    // Shows the splash, starts the core and builds the pages; it must run once before exec shows
    // the dialog.
    dialog.Initialise();
    // Esc does nothing here, so only closing the window ends the program, and 0 is returned
    // however it ended.
    dialog.exec();
    return 0;
}
