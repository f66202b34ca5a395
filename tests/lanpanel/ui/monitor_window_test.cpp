// The communication monitor window over the server's log.

#include "common/support/appdir.h"
#include "lanpanel/server/monitor_log.h"
#include "lanpanel/ui/monitor_window.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lanpanel;
using namespace lanpanel::ui;

namespace {
// Fixes every log timestamp to a chosen time of day on one day, so the expected lines can hold
// exact "hh:mm:ss" prefixes.
QDateTime At(int h, int m, int s) {
    return QDateTime(QDate(2024, 3, 5), QTime(h, m, s));
}
} // namespace

// The list puts the newest line on row 0, and the pause and continue actions behave as a checked
// pair that a double click on any row toggles.
TEST(MonitorWindow, NewestOnTopAndPauseByMenuOrDoubleClick) {
    MonitorLog log;
    log.SetClock([] { return At(10, 15, 2); });
    log.Log(QStringLiteral("服务器开始创建TCP/IP套接口。"));
    MonitorWindow window(log);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("通讯管理"));
    const std::uint8_t gi[] = {0x07, 0x81, 0x09, 0x05, 0xFE, 0x00, 0x04};
    log.Log(MonitorLog::FrameText(false, gi, 7));
    QAbstractItemModel* model = window.List()->model();
    // The line logged before the window existed is listed too, so the window shows what the log
    // already holds.
    ASSERT_EQ(model->rowCount(), 2);
    // With false the frame line is marked 发. The parenthesised count is the byte count padded to
    // three digits, and each byte is shown as two uppercase hex digits followed by a space.
    EXPECT_EQ(model->index(0, 0).data().toString(),
              QStringLiteral("10:15:02 发 (007)：07 81 09 05 FE 00 04 "));
    // the scroll width follows the widest line
    const int wide = window.Model()->WidestPixels();
    log.Log(QString(300, QLatin1Char('X')));
    EXPECT_GT(window.Model()->WidestPixels(), wide);
    // Row 0 is now the long line and row 2 the oldest short one. Both report the same width hint,
    // so every row takes the widest width and the horizontal scroll covers it.
    EXPECT_EQ(model->index(0, 0).data(Qt::SizeHintRole).toSize().width(),
              model->index(2, 0).data(Qt::SizeHintRole).toSize().width());

    EXPECT_TRUE(window.ContinueAction()->isChecked());
    window.PauseAction()->trigger();
    EXPECT_TRUE(log.Paused());
    EXPECT_TRUE(window.PauseAction()->isChecked());
    EXPECT_FALSE(window.ContinueAction()->isChecked());
    // While paused, a logged line is dropped, so the count stays at the three rows from before the
    // pause.
    log.Log(QStringLiteral("lost"));
    EXPECT_EQ(model->rowCount(), 3);
    emit window.List()->doubleClicked(model->index(0, 0));
    EXPECT_FALSE(log.Paused());
    EXPECT_TRUE(window.ContinueAction()->isChecked());
    // A second double click flips the state back, so double clicking works as a toggle rather than
    // as resume-only.
    emit window.List()->doubleClicked(model->index(0, 0));
    EXPECT_TRUE(log.Paused());
    window.ContinueAction()->trigger();
    EXPECT_FALSE(log.Paused());
}

TEST(MonitorWindow, SaveProposesTheNameAndViewOpensTheLastSave) {
    QTemporaryDir dir;
    // Points the application folder at the temporary directory, so the archive folder is created
    // there and removed afterwards.
    support::SetAppDir(dir.path());
    MonitorLog log;
    log.SetClock([] { return At(9, 7, 0); });
    log.Log(QStringLiteral("一行"));
    MonitorWindow window(log);
    QString proposed;
    int save = 0;
    // The injected dialog gets the proposed path. Returning an empty string acts as a cancel, and
    // a non-empty string is the chosen file.
    window.SetSaveDialog([&](QWidget*, const QString& p) {
        proposed = p;
        return save == 0 ? QString() : dir.filePath(QStringLiteral("log%1.txt").arg(save));
    });
    QStringList viewed;
    window.SetViewer([&](const QString& path) { viewed << path; });

    // With no save yet, the viewer is handed the archive folder, as viewed[0] checks.
    window.View(); // nothing saved yet: the folder saves go to
    window.Save(); // cancelled
    EXPECT_TRUE(log.SavedPath().isEmpty());
    // The proposed name sits in 报文存档 under the application folder and is built from the log
    // clock's date, hour and minute.
    EXPECT_EQ(proposed, dir.path() + QStringLiteral("/报文存档/网口面板(2024.03.05 09.07).txt"));
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/报文存档")).isDir());
    save = 1;
    window.Save();
    save = 2;
    // Only the last save counts: View below opens log2.txt, not log1.txt.
    window.Save();
    window.View();
    ASSERT_EQ(viewed.size(), 2);
    EXPECT_EQ(viewed[0], dir.path() + QStringLiteral("/报文存档"));
    EXPECT_EQ(viewed[1], dir.filePath(QStringLiteral("log2.txt")));
    QFile saved(viewed[1]);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The saved file holds exactly the log's text, byte for byte.
    EXPECT_EQ(saved.readAll(), log.LogText());
}

TEST(MonitorWindow, CloseAndEscOnlyHide) {
    MonitorLog log;
    MonitorWindow window(log);
    window.show();
    // close() reports the close as refused, yet the window is hidden. Both close and Esc only hide
    // the window, and the log keeps feeding the model.
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    window.show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&window, &esc);
    EXPECT_FALSE(window.isVisible());
    log.Log(QStringLiteral("still logging"));
    EXPECT_EQ(window.List()->model()->rowCount(), 1);
}

// At its bound the log lets the oldest line go: the list loses its bottom row in step, and the
// rows the view holds stay the lines the log holds.
TEST(MonitorWindow, ListFollowsTheBoundedLog) {
    // The second argument bounds the log at five lines, as the final row count shows.
    MonitorLog log(nullptr, 5);
    log.SetClock([] { return At(10, 0, 0); });
    log.Log(QStringLiteral("line 0"));
    MonitorWindow window(log);
    QAbstractItemModel* model = window.List()->model();
    int removed = 0;
    QObject::connect(model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) {
                         // Because the newest line is on top, each line the log lets go is removed
                         // at the bottom row, index 4 of five.
                         EXPECT_EQ(first, 4);
                         removed += last - first + 1;
                     });
    for (int i = 1; i < 12; ++i)
        log.Log(QStringLiteral("line %1").arg(i));
    ASSERT_EQ(model->rowCount(), 5);
    // Twelve lines were logged (0 to 11) against a bound of five, so 12 − 5 = 7 rows were removed.
    EXPECT_EQ(removed, 7);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("10:00:00 line 11"));
    // The bottom row is the oldest line kept: 11 − 4 = 7.
    EXPECT_EQ(model->index(4, 0).data().toString(), QStringLiteral("10:00:00 line 7"));
}
