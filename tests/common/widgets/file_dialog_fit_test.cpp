// The places list of the programs' file dialogs: the program's own folders, named in full.

#include "common/support/appdir.h"
#include "common/widgets/file_dialog_fit.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FileDialogFit, PlacesAreTheProgramsFoldersAndTheirNamesFit) {
    QTemporaryDir root;
    const QString app = root.filePath(QStringLiteral("网口面板"));
    const QString folder = app + QStringLiteral("/遥测导出/二〇二六年十二月份模拟量检验报告");
    ASSERT_TRUE(QDir().mkpath(folder));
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
    EXPECT_GE(sidebar->viewport()->width(), name + sidebar->iconSize().width())
        << "the folder's name is cut";
    EXPECT_LE(sidebar->width(), dialog.width() / 2) << "the file list keeps most of the room";
    dialog.hide();
    QDir::setCurrent(before);
}

} // namespace
