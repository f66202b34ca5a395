// Qt's own buttons read Chinese once the translations are loaded, as both programs do first.

#include "common/widgets/chinese_ui.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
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

} // namespace
