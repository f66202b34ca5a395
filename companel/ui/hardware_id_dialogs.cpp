/*
 * Reads the relay's hardware ID, shows it, and writes a new one only when the stored one fails its
 * CRC check. HardwareIdFlow::Run asks the relay for the parameter block and waits while it
 * uploads. It then copies the ID from the shared state and hands it to HardwareIdDialog. That
 * dialog either shows a showable stored ID read-only, or proposes a time sequence. Its
 * UpdatePressed step has the serial typed again in ConfirmIdDialog and asks a final yes/no
 * question. Every box, wait and sub-dialog goes through a std::function member that the
 * constructors fill, so tests can replace them before Run or UpdatePressed.
 */
#include "companel/ui/hardware_id_dialogs.h"

#include "companel/ui/splash_window.h"

#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace companel {

namespace {

// One second (100 × 10 ms) of extra event processing after the start window, while the uploaded
// parameters keep arriving.
constexpr int kExtraWaitMs = 100 * 10;

QPushButton* DialogButton(const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    // Without auto-default a focused button never becomes the Enter target; only a button given
    // setDefault, like OK in ConfirmIdDialog, answers Enter.
    b->setAutoDefault(false);
    return b;
}

} // namespace

ConfirmIdDialog::ConfirmIdDialog(const QString& timeSequence, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("请确认输入"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    sequence_ = new QLineEdit(timeSequence, this);
    // The time sequence is only shown for reference; the engineer retypes just the serial.
    sequence_->setEnabled(false);
    sequence_->setMinimumWidth(170);
    serial_ = new QLineEdit(this);
    serial_->setMinimumWidth(110);
    auto* ok = DialogButton(QStringLiteral("确定"), this);
    auto* cancel = DialogButton(QStringLiteral("取消"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QHBoxLayout;
    fields->addWidget(sequence_);
    fields->addWidget(serial_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("请再次输入8位流水信息："), this));
    root->addLayout(fields);
    root->addLayout(buttons);
    serial_->setFocus();
}

HardwareIdDialog::HardwareIdDialog(const HardwareId& stored, const QDateTime& now, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("硬件信息"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    first_ = new QLabel(QStringLiteral("设备SN信息："), this);
    id_ = new QLineEdit(this);
    id_->setMinimumWidth(230);
    serialLabel_ = new QLabel(QStringLiteral("在此输入流水号："), this);
    serial_ = new QLineEdit(this);
    update_ = DialogButton(QStringLiteral("更新"), this);
    auto* cancel = DialogButton(QStringLiteral("取消"), this);
    connect(update_, &QPushButton::clicked, this, &HardwareIdDialog::UpdatePressed);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(first_, 0, 0);
    grid->addWidget(id_, 0, 1);
    grid->addWidget(serialLabel_, 1, 0);
    grid->addWidget(serial_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(update_);
    buttons->addWidget(cancel);
    auto* root = new QVBoxLayout(this);
    root->addLayout(grid);
    root->addLayout(buttons);

    // A showable stored ID turns the dialog into a viewer: Update is disabled and the serial row
    // hidden, so UpdatePressed cannot be reached by clicking.
    if (HardwareIdShowable(stored)) {
        id_->setText(HardwareIdText(stored));
        update_->setEnabled(false);
        serialLabel_->hide();
        serial_->hide();
    } else {
        id_->setText(ProposedTimeSequence(now));
        first_->setText(QStringLiteral("时间序列(如有需要请更改)："));
        serial_->setFocus();
    }

    // These defaults parent every box to this dialog; tests overwrite them before UpdatePressed
    // runs.
    Inform = [this](const QString& text) {
        QMessageBox::information(this, QStringLiteral("硬件信息"), text);
    };
    AskYesNo = [this](const QString& text) {
        return QMessageBox::question(this, QStringLiteral("硬件信息"), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    RunConfirm = [this](const QString& sequence) -> std::optional<QString> {
        ConfirmIdDialog confirm(sequence, this);
        if (confirm.exec() != QDialog::Accepted)
            return std::nullopt;
        return confirm.SerialEdit()->text();
    };
}

void HardwareIdDialog::UpdatePressed() {
    // The field is rewritten with the normalised digits, so it shows exactly what takes part in
    // the comparison.
    const QString serial1 = SerialDigits(serial_->text());
    serial_->setText(serial1);
    const QString sequence = id_->text().left(16);
    // An empty RunConfirm hook counts as a cancelled confirmation.
    const std::optional<QString> typedAgain = RunConfirm ? RunConfirm(sequence) : std::nullopt;
    if (!typedAgain) {
        Inform(hardware_id_text::Cancelled());
        reject();
        return;
    }
    const QString second = sequence + SerialDigits(*typedAgain);
    // The time sequence as edited (it may be longer than 16 characters) and the first serial.
    id_->setText(id_->text() + serial1);
    // Both strings must agree character for character, so the retyped serial must match the first
    // one after the same SerialDigits normalising.
    if (second != id_->text()) {
        Inform(hardware_id_text::Differ());
        reject();
        return;
    }
    if (!AskYesNo(hardware_id_text::Question(id_->text()))) {
        Inform(hardware_id_text::Abandoned());
        reject();
        return;
    }
    // chosen_ is set only on this path; after any reject ChosenId stays empty.
    chosen_ = id_->text();
    accept();
}

// own_ is declared before commands_, so *own_ already exists when commands_ binds to it.
HardwareIdFlow::HardwareIdFlow(CompanelState& state, CompanelReporter& out, QWidget* parent)
    : own_(std::make_unique<RelayCommands>(state, out)), commands_(*own_), state_(state), out_(out),
      parent_(parent) {
    SetDefaults();
}

HardwareIdFlow::HardwareIdFlow(RelayCommands& commands, QWidget* parent)
    : commands_(commands), state_(commands.State()), out_(commands.Out()), parent_(parent) {
    // The borrowed RelayCommands must outlive this flow, since commands_, state_ and out_ all
    // refer into it.
    SetDefaults();
}

void HardwareIdFlow::SetDefaults() {
    Inform = [this](const QString& text) {
        QMessageBox::information(parent_, QStringLiteral("硬件信息"), text);
    };
    WaitForUpload = [this] {
        ShowSplash([this](const QString& wave) { out_.PlayWave(wave.toLatin1().constData()); },
                   SplashTiming(), parent_);
        if (parent_) {
            // The parent is brought back over the start window without taking focus. The attribute
            // is then cleared so that later shows activate it as usual.
            parent_->setAttribute(Qt::WA_ShowWithoutActivating);
            parent_->show();
            parent_->setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
        // The window stays alive meanwhile: the thread's texts keep arriving.
        QEventLoop loop;
        // A local loop keeps delivering queued signals for the wait, without returning to the
        // caller.
        QTimer::singleShot(kExtraWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    };
    RunIdDialog = [this](const HardwareId& stored) -> std::optional<QString> {
        HardwareIdDialog dialog(stored, QDateTime::currentDateTime(), parent_);
        // The dialog's own question is kept and only its text is passed through AboutRelay first,
        // so the relay's name precedes the write confirmation.
        if (AboutRelay) {
            const auto ask = dialog.AskYesNo;
            dialog.AskYesNo = [this, ask](const QString& q) { return ask(AboutRelay(q)); };
        }
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.ChosenId();
    };
}

void HardwareIdFlow::Run() {
    const std::uint16_t number =
        state_.WithTables([](const PointTables& t) { return t.Parameters.Number; });
    // The ID lies in parameters 50..56; a smaller block neither holds nor takes it.
    if (number < kHardwareIdMinParameters) {
        out_.ReportStatus(hardware_id_text::TooFewParameters(number));
        return;
    }
    const CommandOutcome read = commands_.ReadHardwareId();
    // An empty notice means the read request produced nothing to tell.
    if (!read.Notice.isEmpty())
        Inform(read.Notice);
    WaitForUpload();

    const HardwareId info = state_.HardwareInfoCopy();
    // A first byte of 0xFF is taken as a failed read, and no dialog is shown.
    if (info[0] == 0xFF) {
        out_.ReportStatus(hardware_id_text::ReadFailed());
        return;
    }
    // Validity is decided before the dialog. A valid stored ID is shown, but after OK only
    // AlreadyValid is reported and nothing is written.
    const bool valid = HardwareIdCrcValid(info);
    const std::optional<QString> text = RunIdDialog(info);
    if (!text) {
        out_.ReportStatus(hardware_id_text::Cancelled());
        return;
    }
    if (valid) {
        out_.ReportStatus(hardware_id_text::AlreadyValid());
        return;
    }
    HardwareId id;
    // ParseHardwareId fills id and returns an empty string on success; any text it returns is the
    // reason for refusing, and no write follows.
    const QString refusal = ParseHardwareId(*text, id);
    if (!refusal.isEmpty()) {
        out_.ReportStatus(refusal);
        return;
    }
    commands_.WriteHardwareId(id);
}

} // namespace companel
