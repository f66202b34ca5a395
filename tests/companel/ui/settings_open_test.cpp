// 定值参数 on the main window: the settings manager is made once, shown beside the main window
// without blocking it, centred over it, and reloaded when an upload completes.

#include "common/widgets/editable_list.h"
#include "companel/ui/settings_manager.h"
#include "window_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace companel;
using namespace companel::test;

namespace {
class SettingsOpen : public WindowFixture {};
} // namespace

TEST_F(SettingsOpen, MadeOnceCentredModelessAndRefreshedByUploads) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.Settings(), nullptr);
    w.Button(QStringLiteral("定值参数"))->click();
    SettingsManager* manager = w.Settings();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->isVisible());
    EXPECT_FALSE(manager->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(boxes_.isEmpty());
    // Centred over the main window as far as the screen allows, and wholly on it.
    const QRect screen = manager->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(manager->frameGeometry().topLeft()));
    QRect centred(QPoint(0, 0), manager->frameGeometry().size());
    centred.moveCenter(w.frameGeometry().center());
    if (screen.contains(centred)) {
        EXPECT_LE(
            (manager->frameGeometry().center() - w.frameGeometry().center()).manhattanLength(), 40);
    } else if (manager->frameGeometry().width() <= screen.width() &&
               manager->frameGeometry().height() <= screen.height()) {
        EXPECT_TRUE(screen.contains(manager->frameGeometry())) << "pushed back onto the screen";
    }

    // An upload that completes on the management thread's side reloads the list.
    State().WithTables([](PointTables& t) { t.Parameters.RawValue[3] = 4321; });
    reporter_->ParametersUploaded();
    State().WithTables([](PointTables& t) {
        t.Settings.RawValue[3] = 250;
        t.Settings.Scaled[3] = 2.5f;
    });
    reporter_->SettingsUploaded();
    EXPECT_EQ(manager->ParameterList()->CellText(3, 2), QStringLiteral("4321"));
    EXPECT_EQ(manager->SettingList()->CellText(3, 2), QStringLiteral("2.50"));

    // Hidden, not destroyed: the next click shows the same window again.
    manager->hide();
    w.Button(QStringLiteral("定值参数"))->click();
    EXPECT_EQ(w.Settings(), manager);
    EXPECT_TRUE(manager->isVisible());
}
