#include "companel/ui/calibration_dialog.h"

#include "common/widgets/window_fade.h"
#include "companel/polling/calibration.h"
#include "companel/polling/companel_reporter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace companel {

CalibrationDialog::CalibrationDialog(float current, QWidget* parent, int fadeMs)
    : QDialog(parent), fadeMs_(fadeMs) {
    setWindowTitle(QStringLiteral("遥测校正"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    field_ = new QLineEdit(QString::number(static_cast<double>(current), 'g', 7), this);
    field_->setMinimumWidth(140);
    field_->selectAll();
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    ok_->setDefault(true);
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &CalibrationDialog::OkPressed);
    connect(cancel_, &QPushButton::clicked, this, [this] { FadeAndEnd(QDialog::Rejected); });

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("请输入测试仪所加值："), this));
    row->addWidget(field_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* root = new QVBoxLayout(this);
    root->addLayout(row);
    root->addLayout(buttons);

    Inform = [this](const QString& text) {
        QMessageBox::information(this, QStringLiteral("遥测校正"), text);
    };
}

QString CalibrationDialog::FieldRefusal(const QString& text, double& value) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return QStringLiteral("请键入一个数。");
    if (v < 0 || v > kCalibrationFieldMax)
        return QStringLiteral("“请填入一个在%1和%2之间的数字。”")
            .arg(0)
            .arg(static_cast<qlonglong>(kCalibrationFieldMax));
    value = v;
    return QString();
}

void CalibrationDialog::OkPressed() {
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
    target_ = static_cast<float>(v);
    FadeAndEnd(QDialog::Accepted);
}

void CalibrationDialog::reject() {
    FadeAndEnd(QDialog::Rejected);
}

void CalibrationDialog::FadeAndEnd(int result) {
    if (ending_)
        return;
    ending_ = true;
    widgets::FadeOutAndHide(
        this, [this, result] { done(result); }, fadeMs_);
}

void CalibrateByClick(CompanelState& state, CompanelReporter& out,
                      const std::function<bool()>& linkUsable, std::size_t point,
                      const std::function<std::optional<float>(float)>& ask) {
    const QString precheck = CalibrationPrecheck(state, point);
    if (!precheck.isEmpty()) {
        out.ReportStatus(precheck);
        return;
    }
    const std::optional<float> target = ask ? ask(state.TelemetryValue(point)) : std::nullopt;
    if (!target)
        return;
    const CalibrationOutcome outcome =
        QueueCalibration(state, linkUsable && linkUsable(), point, *target);
    out.ReportStatus(outcome.Text);
}

} // namespace companel
