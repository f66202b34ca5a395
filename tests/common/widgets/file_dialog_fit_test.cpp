// The places list of the programs' file dialogs: the program's own folders, named in full.

#include "common/support/appdir.h"
#include "common/widgets/file_dialog_fit.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Creates an app folder with a long Chinese subfolder, points the program at it, installs the
// fitting, then opens Qt's own dialog there with a stale sidebar entry. Once the dialog is shown,
// the places must be exactly the current folder, the app folder, home and root, in that order. The
// sidebar must be wide enough for the long name yet take at most half the dialog.
TEST(FileDialogFit, PlacesAreTheProgramsFoldersAndTheirNamesFit) {
    QTemporaryDir root;
    const QString app = root.filePath(QStringLiteral("网口面板"));
    const QString folder = app + QStringLiteral("/遥测导出/二〇二六年十二月份模拟量检验报告");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The working directory is saved here and restored at the end, so changes made while the test
    // runs stay within this test.
    const QString before = QDir::currentPath();
    support::SetAppDir(app);
    widgets::FitFileDialogs(*qobject_cast<QApplication*>(QCoreApplication::instance()));

    QFileDialog dialog(nullptr, QStringLiteral("另存为"), folder, QStringLiteral("xls文件(*.xls)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // what Qt may have remembered from an earlier run, gone since
    dialog.setSidebarUrls({QUrl::fromLocalFile(root.filePath(QStringLiteral("早已删除")))});
    dialog.show();
    QApplication::processEvents();

    EXPECT_EQ(dialog.sidebarUrls(),
              (QList<QUrl>{QUrl::fromLocalFile(folder), QUrl::fromLocalFile(app),
                           QUrl::fromLocalFile(QDir::homePath()),
                           QUrl::fromLocalFile(QDir::rootPath())}));
    const auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    const int name = sidebar->fontMetrics().horizontalAdvance(
        QStringLiteral("二〇二六年十二月份模拟量检验报告"));
    // The viewport must hold the icon plus the whole folder name, measured in the sidebar's own
    // font.
    EXPECT_GE(sidebar->viewport()->width(), name + sidebar->iconSize().width())
        << "the folder's name is cut";
    EXPECT_LE(sidebar->width(), dialog.width() / 2) << "the file list keeps most of the room";
    dialog.hide();
    QDir::setCurrent(before);
}

// Save and open as both programs ask: Qt's own dialog, fitted, in the folder asked for (the
// program's own when none is, made when missing), the name proposed, a replaced file confirmed.
TEST(FileDialogs, SaveAndOpenAskInTheProgramsWay) {
    QTemporaryDir root;
    const QString before = QDir::currentPath();
    support::SetAppDir(root.path());
    struct Seen {
        QFileDialog::AcceptMode mode;
        QString folder;
        QStringList selected;
        QString suffix;
        bool native;
        bool confirms;
        QFileDialog::FileMode fileMode;
        QList<QUrl> places;
    };
    std::vector<Seen> seen;
    // The callback takes the place of showing the dialog. It sees the prepared dialog, records its
    // settings, and returns the path that AskSaveFile and AskOpenFile then hand back.
    widgets::SetFileDialogAnswer([&](QFileDialog& d) {
        seen.push_back({d.acceptMode(), d.directory().absolutePath(), d.selectedFiles(),
                        d.defaultSuffix(), !d.testOption(QFileDialog::DontUseNativeDialog),
                        !d.testOption(QFileDialog::DontConfirmOverwrite), d.fileMode(),
                        d.sidebarUrls()});
        return QStringLiteral("chosen");
    });
    const QString logs = root.filePath(QStringLiteral("通讯记录"));
    EXPECT_EQ(
        widgets::AskSaveFile(nullptr, {QStringLiteral("保存"), logs, QStringLiteral("a.txt"),
                                       QStringLiteral("文本文件(*.txt)"), QStringLiteral("txt")}),
        QStringLiteral("chosen"));
    EXPECT_EQ(widgets::AskOpenFile(nullptr, {QStringLiteral("打开"), QString(), QString(),
                                             QStringLiteral("数据记录 (*.csv)"), QString()}),
              QStringLiteral("chosen"));
    // Clearing the hook with nullptr keeps it from reaching later tests.
    widgets::SetFileDialogAnswer(nullptr);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].mode, QFileDialog::AcceptSave);
    EXPECT_EQ(seen[0].folder, logs);
    // The save folder did not exist beforehand; asking to save into it created it.
    EXPECT_TRUE(QFileInfo(logs).isDir());
    ASSERT_EQ(seen[0].selected.size(), 1);
    EXPECT_EQ(seen[0].selected[0], QDir(logs).filePath(QStringLiteral("a.txt")));
    EXPECT_EQ(seen[0].suffix, QStringLiteral("txt"));
    EXPECT_TRUE(seen[0].confirms);
    EXPECT_EQ(seen[0].places.value(0), QUrl::fromLocalFile(logs));
    EXPECT_EQ(seen[1].mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(seen[1].fileMode, QFileDialog::ExistingFile);
    // When no folder is given, the open dialog starts in the program's own folder.
    EXPECT_EQ(seen[1].folder, QDir(root.path()).absolutePath());
    for (const Seen& s : seen)
        EXPECT_FALSE(s.native) << "the desktop's dialog would not speak Chinese";
    QDir::setCurrent(before);
}

} // namespace
