#pragma once
// "遥测校正": the engineer types the value the test set applies to the clicked channel, which
// the dialog names. The field takes a number from 0 to 100 000 000 and refuses anything else,
// staying open.

#include <QDialog>
#include <cstddef>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace companel {

class RelayCommands;

class CalibrationDialog : public QDialog {
    Q_OBJECT
public:
    CalibrationDialog(float current, QWidget* parent = nullptr, int fadeMs = 800,
                      const QString& channel = QString());

    QLineEdit* Field() const { return field_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    // The value of the field after OK.
    float Target() const { return target_; }

    // The field's refusal box; replaceable in tests.
    std::function<void(const QString&)> Inform;

    // The refusal of a field text, or empty when it is a number in range (then in `value`).
    static QString FieldRefusal(const QString& text, double& value);

protected:
    void reject() override;

private:
    void OkPressed();
    void FadeAndEnd(int result);

    QLineEdit* field_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    float target_ = 0;
    int fadeMs_;
    bool ending_ = false;
};

// A click on the name of telemetry point `point` (one that may be clicked): refuses a channel
// without a reading, asks for the target and has the core queue the two coefficient writes.
// `ask` runs the dialog (the current value in, the target out, nothing when cancelled). Every
// refusal is a status line.
void CalibrateByClick(RelayCommands& commands, std::size_t point,
                      const std::function<std::optional<float>(float)>& ask);

} // namespace companel
