// companel: serial-line master for one VKD2950 relay.

#include "common/support/appdir.h"
#include "common/widgets/chinese_ui.h"
#include "common/widgets/file_dialog_fit.h"
#include "common/widgets/sound_player.h"
#include "companel/config/point_table_loader.h"
#include "companel/polling/companel_core.h"
#include "companel/ui/main_window.h"
#include "companel/ui/running_log.h"
#include "companel/ui/splash_window.h"
#include "companel/ui/window_reporter.h"
#include "companel/ui/window_style.h"

#include <QApplication>

int main(int argc, char** argv) {
    widgets::UseChineseLocale();
    QApplication app(argc, argv);
    widgets::LoadChineseTranslations(app);
    widgets::FitFileDialogs(app);

    // The point tables and the running log are read and written beside the program, wherever
    // it was started from, so the program folder is settled first.
    support::InitAppDir();
    companel::InitCompanelResources();
    companel::ApplyProgramColours(app);
    app.setFont(companel::SongFont(9));
    app.setWindowIcon(companel::ProgramIcon());

    widgets::SoundPlayer sound;
    companel::RunningLog runningLog(support::AppPath(QStringLiteral("运行记录")));
    companel::WindowReporter reporter(&runningLog);
    QObject::connect(&reporter, &companel::WindowReporter::WaveRequested, &sound,
                     &widgets::SoundPlayer::Play);

    companel::CompanelCore core(reporter);
    core.State().LoadTables(companel::DefaultPointTablePath());

    companel::ShowSplash([&sound](const QString& name) { sound.Play(name); });

    companel::MainWindow window(core, reporter);
    if (!window.Start())
        return 1;
    // Shown modelessly: the monitor and every other window take input beside it. Only its
    // close command ends it, and with it the program.
    companel::EndProgramWhenClosed(window);
    window.show();
    return app.exec();
}
