// Qt's own buttons read Chinese once the translations are loaded, as both programs do first.

#include "common/widgets/chinese_ui.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TEST(ChineseUiTest, StandardButtonsReadChinese) {
    ASSERT_TRUE(widgets::LoadChineseTranslations(*qApp))
        << "Qt's Chinese translations (qt6-translations-l10n) are missing";
    QMessageBox box(QMessageBox::Question, QStringLiteral("串口面板"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel |
                        QMessageBox::Save);
    const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } cases[] = {{QMessageBox::Yes, "是"},
                 {QMessageBox::No, "否"},
                 {QMessageBox::Ok, "确定"},
                 {QMessageBox::Cancel, "取消"},
                 {QMessageBox::Save, "保存"}};
    for (const auto& c : cases) {
        QString text = box.button(c.button)->text();
        text.remove(QLatin1Char('&'));
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.text))) << text.toStdString();
    }
}

// The save dialogs of both programs are Qt's own file dialog with nothing put over it: its
// labels, buttons and the file list's column headings must come out Chinese by themselves.
TEST(ChineseUiTest, FileDialogReadsChinese) {
    ASSERT_TRUE(widgets::LoadChineseTranslations(*qApp));
    QFileDialog dialog(nullptr, QStringLiteral("保存"), QDir::tempPath(), QStringLiteral("*.txt"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList english;
    auto check = [&](QString text) {
        text.remove(QRegularExpression(QStringLiteral("&."))); // a shortcut letter is no text
        for (const QChar c : text)
            if (c.isLetter() && c.unicode() < 0x80) {
                english << text;
                return;
            }
    };
    for (const auto* label : dialog.findChildren<QLabel*>())
        check(label->text());
    for (const auto* button : dialog.findChild<QDialogButtonBox*>()->buttons())
        check(button->text());
    for (const auto* tool : dialog.findChildren<QToolButton*>())
        check(tool->toolTip());
    const auto* files = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    for (int c = 0; c < 4; ++c)
        check(files->headerData(c, Qt::Horizontal).toString());
    EXPECT_TRUE(english.isEmpty()) << english.join(QStringLiteral(" | ")).toStdString();
}

// The file list's type column names a workbook in Chinese; the environment the program's
// children inherit stays as it was.
TEST(ChineseUiTest, FileTypesReadChineseAndChildrenKeepTheirLocale) {
    qputenv("LC_ALL", "C.UTF-8");
    widgets::UseChineseLocale();
    EXPECT_EQ(qgetenv("LC_ALL"), QByteArray("C.UTF-8"));
    qunsetenv("LC_ALL");
    widgets::UseChineseLocale();
    EXPECT_FALSE(qEnvironmentVariableIsSet("LC_ALL"));
    const QString type =
        QMimeDatabase().mimeTypeForName(QStringLiteral("application/vnd.ms-excel")).comment();
    EXPECT_TRUE(type.contains(QStringLiteral("电子表格"))) << type.toStdString();
    QLocale::setDefault(QLocale::c());
}

} // namespace
