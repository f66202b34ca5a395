/*
 * Asks the engineer for the value the test set applies to one telemetry channel and turns it into
 * a calibration. OK runs the text through FieldRefusal: a refusal goes to Inform and the dialog
 * stays open with the field reselected; an accepted number is kept in target_. OK, 取消 and Escape
 * all end through FadeAndEnd, which fades the window and then calls done exactly once.
 * CalibrateByClick ties this to the core: it refuses through a status line, asks with the current
 * reading, and queues the calibration only when a target comes back.
 */
#include "companel/ui/calibration_dialog.h"

#include "common/widgets/window_fade.h"
#include "companel/polling/relay_commands.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace companel {

CalibrationDialog::CalibrationDialog(float current, QWidget* parent, int fadeMs,
                                     const QString& channel)
    : QDialog(parent), fadeMs_(fadeMs) {
    setWindowTitle(channel.isEmpty() ? QStringLiteral("遥测校正")
                                     : QStringLiteral("遥测校正 - %1").arg(channel));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The current reading is shown with at most 7 significant digits ('g', 7), so 12.3456789
    // appears as 12.34568; selecting it all lets typing replace it at once.
    field_ = new QLineEdit(QString::number(static_cast<double>(current), 'g', 7), this);
    field_->setMinimumWidth(140);
    field_->selectAll();
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    // OK is the default button, so Enter in the field presses it; 取消 never takes the default.
    ok_->setDefault(true);
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &CalibrationDialog::OkPressed);
    // 取消 ends exactly like Escape (reject), through the fade.
    connect(cancel_, &QPushButton::clicked, this, [this] { FadeAndEnd(QDialog::Rejected); });

    auto* row = new QHBoxLayout;
    // The channel is named where the value is typed: a click on the wrong name is seen here.
    auto* prompt =
        new QLabel(channel.isEmpty() ? QStringLiteral("请输入测试仪所加值：")
                                     : QStringLiteral("请输入测试仪在“%1”上所加值：").arg(channel),
                   this);
    prompt->setBuddy(field_);
    field_->setAccessibleName(prompt->text());
    row->addWidget(prompt);
    row->addWidget(field_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* root = new QVBoxLayout(this);
    root->addLayout(row);
    root->addLayout(buttons);

    // The default refusal box; tests replace Inform to catch the text instead.
    Inform = [this](const QString& text) {
        QMessageBox::information(this, QStringLiteral("遥测校正"), text);
    };
}

// Leading and trailing spaces are trimmed first; text that does not parse, or parses to an
// infinite or NaN value, is refused as not a number, and a number outside 0..kCalibrationFieldMax
// (both ends allowed) gets the range text, so " 5 " passes with 5 and "-1" is refused.
QString CalibrationDialog::FieldRefusal(const QString& text, double& value) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return QStringLiteral("请键入一个数。");
    if (v < 0 || v > kCalibrationFieldMax)
        return QStringLiteral("“请填入一个在%1和%2之间的数字。”")
            .arg(0)
            .arg(static_cast<qlonglong>(kCalibrationFieldMax));
    // `value` is written only on acceptance; on a refusal the caller's variable keeps what it had.
    value = v;
    return QString();
}

void CalibrationDialog::OkPressed() {
    // Once the fade has begun, a further OK press does nothing.
    if (ending_)
        return;
    double v = 0;
    const QString refusal = FieldRefusal(field_->text(), v);
    if (!refusal.isEmpty()) {
        if (Inform)
            Inform(refusal);
        field_->setFocus();
        field_->selectAll();
        return;
    }
    // Narrowed to float; the caller reads it through Target after the dialog returns Accepted.
    target_ = static_cast<float>(v);
    FadeAndEnd(QDialog::Accepted);
}

void CalibrationDialog::reject() {
    FadeAndEnd(QDialog::Rejected);
}

void CalibrationDialog::FadeAndEnd(int result) {
    if (ending_)
        return;
    // Set before the fade starts, so a second close request during the fade cannot call done
    // again.
    ending_ = true;
    widgets::FadeOutAndHide(
        this, [this, result] { done(result); }, fadeMs_);
}

void CalibrateByClick(RelayCommands& commands, std::size_t point,
                      const std::function<std::optional<float>(float)>& ask) {
    // A refused channel (one without a reading) never opens the dialog; the refusal becomes a
    // status line.
    const QString refusal = commands.CalibrationRefusal(point);
    if (!refusal.isEmpty()) {
        commands.Out().ReportStatus(refusal);
        return;
    }
    // With no `ask` function, or a cancelled dialog, there is no target and nothing is written.
    const std::optional<float> target =
        ask ? ask(commands.State().TelemetryValue(point)) : std::nullopt;
    if (target)
        commands.Calibrate(point, *target);
}

} // namespace companel
