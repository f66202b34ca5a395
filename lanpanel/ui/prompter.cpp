/*
 * Shows the real message boxes: each method builds a modal QMessageBox, puts Chinese text on its
 * buttons and blocks in exec until the user answers.
 */
#include "prompter.h"

#include <QMessageBox>
#include <QPushButton>

namespace lanpanel::ui {

void BoxPrompter::Inform(QWidget* parent, const QString& text, const QString& title,
                         MessageIcon icon) {
    // The Exclamation icon gives a warning box and any other icon gives an information box. An
    // empty title falls back to kProgramCaption.
    QMessageBox box(icon == MessageIcon::Exclamation ? QMessageBox::Warning
                                                     : QMessageBox::Information,
                    title.isEmpty() ? kProgramCaption : title, text, QMessageBox::Ok, parent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

bool BoxPrompter::AskOkCancel(QWidget* parent, const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    return box.exec() == QMessageBox::Ok;
}

bool BoxPrompter::ConfirmWrite(QWidget* parent, const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    // Cancel is both the default button and the escape button, so Enter and Esc both decline the
    // write.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

} // namespace lanpanel::ui
