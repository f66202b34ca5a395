#pragma once
// "硬件信息": reads the relay's parameter block, shows the stored hardware ID when it is valid,
// otherwise lets the engineer enter a new one (the serial number typed twice) and writes it. A
// stored ID whose CRC is valid is never replaced.

#include "companel/polling/companel_reporter.h"
#include "companel/polling/hardware_id.h"
#include "companel/polling/relay_commands.h"

#include <QDateTime>
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace companel {

// "请确认输入": the serial number typed a second time beside the time sequence.
class ConfirmIdDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConfirmIdDialog(const QString& timeSequence, QWidget* parent = nullptr);
    QLineEdit* SerialEdit() const { return serial_; }
    QLineEdit* TimeSequenceEdit() const { return sequence_; }

private:
    QLineEdit* sequence_ = nullptr;
    QLineEdit* serial_ = nullptr;
};

// "硬件信息": the stored ID, or a proposal and the serial number.
class HardwareIdDialog : public QDialog {
    Q_OBJECT
public:
    HardwareIdDialog(const HardwareId& stored, const QDateTime& now, QWidget* parent = nullptr);

    QLabel* FirstLabel() const { return first_; }
    QLineEdit* IdEdit() const { return id_; }
    QLabel* SerialLabel() const { return serialLabel_; }
    QLineEdit* SerialEdit() const { return serial_; }
    QPushButton* UpdateButton() const { return update_; }

    // The ID text the dialog ended with (after OK).
    QString ChosenId() const { return chosen_; }

    // "更新".
    void UpdatePressed();

    // Replaceable in tests: boxes, the yes/no question, and the confirmation dialog (the time
    // sequence in, the serial typed again out; nothing when it was cancelled).
    std::function<void(const QString&)> Inform;
    std::function<bool(const QString&)> AskYesNo;
    std::function<std::optional<QString>(const QString&)> RunConfirm;

private:
    QLabel* first_ = nullptr;
    QLineEdit* id_ = nullptr;
    QLabel* serialLabel_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QPushButton* update_ = nullptr;
    QString chosen_;
};

// The whole flow of the button, on the window thread.
class HardwareIdFlow {
public:
    HardwareIdFlow(RelayCommands& commands, QWidget* parent);
    // Over a state without a core (its own commands, the port always usable).
    HardwareIdFlow(CompanelState& state, CompanelReporter& out, QWidget* parent);

    void Run();

    // Replaceable in tests: the box, the wait while the parameter block is read (the start
    // window and a second more), and the ID dialog (the stored bytes in; the ID text out,
    // nothing when it ended with Cancel).
    std::function<void(const QString&)> Inform;
    std::function<void()> WaitForUpload;
    std::function<std::optional<QString>(const HardwareId&)> RunIdDialog;
    // Puts the relay's name to the question before the write, where several share the line.
    std::function<QString(const QString&)> AboutRelay;

private:
    void SetDefaults();

    std::unique_ptr<RelayCommands> own_;
    RelayCommands& commands_;
    CompanelState& state_;
    CompanelReporter& out_;
    QWidget* parent_;
};

} // namespace companel
