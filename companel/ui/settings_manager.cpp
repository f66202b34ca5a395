/*
 * The settings and parameter manager window: two editable lists, one for settings and one for
 * parameters, each with upload, preview and download buttons, a read-back results area and a menu
 * bar. Both lists are rebuilt from the shared point tables through WithTables, and each rebuild
 * reapplies the read-back mismatch marks kept by the state's Downloads. Edits to a value cell go
 * through EditDone to the command layer, which either refuses them or returns the text to show.
 * User questions, file dialogs and document opening are std::function hooks the constructor fills
 * with message boxes and dialogs. Closing fades the window out and hides it, so it and its lists
 * live on.
 */
#include "companel/ui/settings_manager.h"

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/widgets/desktop_open.h"
#include "common/widgets/editable_list.h"
#include "common/widgets/file_dialog_fit.h"
#include "common/widgets/window_fade.h"
#include "companel/config/difference_export.h"
#include "companel/config/info_export.h"
#include "companel/config/project_file.h"
#include "companel/ui/splash_window.h"
#include "companel/ui/window_style.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace companel {

namespace {

// Column 0 holds the 1-based row number, column 1 the name and this column the value, the only
// editable one.
constexpr int kValueColumn = 2;
// Values whose read-back differed: marked by colour and by their text.
const QColor kMismatchBackground(255, 214, 214);

// Clips a table's count to the array size, so a count above kTablePoints still yields only
// kTablePoints rows.
std::size_t Rows(std::uint16_t number) {
    return std::min<std::size_t>(number, kTablePoints);
}

QString AskPath(QWidget* parent, bool save, const QString& title, const QString& folder,
                const QString& proposed) {
    widgets::FileQuestion q;
    q.title = title;
    q.folder = folder;
    q.name = proposed;
    q.filter = save ? QStringLiteral("运维终端项目管理文件 (*.prj*)")
                    : QStringLiteral("运维终端项目项目管理文件 (*.prj*)");
    q.suffix = QStringLiteral("prj");
    return save ? widgets::AskSaveFile(parent, q) : widgets::AskOpenFile(parent, q);
}

// An information box with Chinese button texts; true for 确定.
bool InformationBox(QWidget* parent, const QString& text, bool withCancel) {
    QMessageBox box(QMessageBox::Information, parent->windowTitle(), text,
                    withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, parent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    if (withCancel)
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    return box.exec() == QMessageBox::Ok;
}

} // namespace

SettingsManager::SettingsManager(RelayCommands& commands, QWidget* parent, int fadeMs)
    : QDialog(parent), commands_(commands), state_(commands.State()), fadeMs_(fadeMs) {
    InitCompanelResources();
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("定值参数管理"));
    setWindowIcon(ProgramIcon());
    setSizeGripEnabled(true);

    // Each hook is a public member, so it can be replaced before use; these defaults are message
    // boxes and dialogs parented to this window.
    Inform = [this](const QString& text) { InformationBox(this, text, false); };
    AskOkCancel = [this](const QString& text) { return InformationBox(this, text, true); };
    AskDownload = [this](const DownloadQuestion& question) {
        QMessageBox box(QMessageBox::Question, windowTitle(), question.Text(),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("下载"));
        box.button(QMessageBox::No)->setText(QStringLiteral("取消"));
        // Enter must not write to the relay.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    AskOpenPath = [this](const QString& title, const QString& folder, const QString& proposed) {
        return AskPath(this, false, title, folder, proposed);
    };
    AskSavePath = [this](const QString& title, const QString& folder, const QString& proposed) {
        return AskPath(this, true, title, folder, proposed);
    };
    // A QPointer, so a failure message arriving after the window is gone is dropped rather than
    // reaching a dead object.
    OpenDocument = [window = QPointer<SettingsManager>(this)](const QString& path) {
        const QString what =
            path == HelpPath() ? QStringLiteral("帮助文件") : QFileInfo(path).fileName();
        widgets::OpenWithDesktop(path, what, widgets::SystemLauncher(),
                                 [window](const QString& message) {
                                     if (window && window->Inform)
                                         window->Inform(message);
                                 });
    };
    ShowDifferences = [this](const DifferenceView& view) {
        DifferenceWindow window(view, this);
        window.exec();
    };
    ShowCopyright = [this] {
        // The splash's sound names go to the command layer's output as Latin-1 bytes.
        ShowSplash(
            [this](const QString& name) { commands_.Out().PlayWave(name.toLatin1().constData()); },
            SplashTiming(), this);
    };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 4, 8, 8);
    auto* bar = new QMenuBar(this);
    BuildMenus(bar);
    root->setMenuBar(bar);

    settings_ = new widgets::EditableList(kSettingListId, this);
    parameters_ = new widgets::EditableList(kParameterListId, this);
    const QStringList nameHeaders = {QStringLiteral("定值名称"), QStringLiteral("参数名称")};
    int n = 0;
    for (widgets::EditableList* list : {settings_, parameters_}) {
        list->setColumnCount(3);
        list->setHorizontalHeaderLabels(
            {QStringLiteral("序号"), nameHeaders[n++], QStringLiteral("数值")});
        // Columns 0 and 1 read-only leave only the value column editable, which EditDone relies
        // on.
        list->SetReadOnlyColumn(0, true);
        list->SetReadOnlyColumn(1, true);
        list->horizontalHeader()->setStretchLastSection(false);
        list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
        connect(list, &widgets::EditableList::ListEditDone, this, &SettingsManager::EditDone);
    }
    // Only the settings list asks for options. Direct, because OptionsFor fills the list the
    // emitter passes by pointer, and that must be done before the emit returns.
    connect(settings_, &widgets::EditableList::ListNeedOptions, this, &SettingsManager::OptionsFor,
            Qt::DirectConnection);

    // Builds one list with its three buttons below, centred between two stretches, in the order
    // upload, preview, download; each button joins buttons_ so Button can find it by caption.
    auto column = [this](widgets::EditableList* list, const QString& up, const QString& preview,
                         const QString& down, void (SettingsManager::*upload)(),
                         void (SettingsManager::*previewChanges)(),
                         void (SettingsManager::*download)()) {
        auto* box = new QVBoxLayout;
        box->addWidget(list, 1);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        // The preview stands between reading and writing, where it is looked at.
        for (const auto& [caption, action] :
             {std::pair{up, upload}, std::pair{preview, previewChanges},
              std::pair{down, download}}) {
            auto* b = new QPushButton(caption, this);
            // Enter closes the window; it must never write to the relay.
            b->setAutoDefault(false);
            b->setMinimumWidth(96);
            connect(b, &QPushButton::clicked, this, action);
            row->addWidget(b);
            buttons_.push_back(b);
        }
        row->addStretch(1);
        box->addLayout(row);
        return box;
    };
    auto* lists = new QHBoxLayout;
    lists->addLayout(column(settings_, QStringLiteral("上装定值"), QStringLiteral("定值修改预览"),
                            QStringLiteral("下载定值"), &SettingsManager::UploadSettings,
                            &SettingsManager::PreviewSettingChanges,
                            &SettingsManager::DownloadSettings),
                     1);
    lists->addLayout(column(parameters_, QStringLiteral("上装参数"), QStringLiteral("参数修改预览"),
                            QStringLiteral("下载参数"), &SettingsManager::UploadParameters,
                            &SettingsManager::PreviewParameterChanges,
                            &SettingsManager::DownloadParameters),
                     1);
    root->addLayout(lists, 1);
    // What the read-backs after downloads found, newest last.
    checkArea_ = new QPlainTextEdit(this);
    checkArea_->setReadOnly(true);
    checkArea_->setMaximumBlockCount(1000);
    checkArea_->setAccessibleName(QStringLiteral("回读核对结果"));
    checkArea_->setPlaceholderText(QStringLiteral("下载定值或参数后，回读核对的结果显示在这里。"));
    // Four text lines plus a margin, so the area never takes height from the lists.
    checkArea_->setFixedHeight(checkArea_->fontMetrics().lineSpacing() * 4 + 12);
    root->addWidget(checkArea_);
    // The export also has a button of its own, kept out of sight.
    auto* exportButton = new QPushButton(QStringLiteral("导出信息"), this);
    exportButton->setAutoDefault(false);
    exportButton->hide();
    connect(exportButton, &QPushButton::clicked, this, &SettingsManager::ExportInfo);
    // Kept in buttons_ so Button("导出信息") still finds it although it is hidden.
    buttons_.push_back(exportButton);

    resize(880, 560);
    // The lists show whatever the tables hold at construction, before any upload.
    RefreshSettingList();
    RefreshParameterList();
}

// The caller must pass a QMenuBar; the cast does not check. Every item joins actions_ so Action
// can find it by its text.
void SettingsManager::BuildMenus(QWidget* barWidget) {
    auto* bar = static_cast<QMenuBar*>(barWidget);
    auto add = [this](QMenu* menu, const QString& text, auto&& slot) {
        QAction* a = menu->addAction(text);
        connect(a, &QAction::triggered, this, slot);
        actions_.push_back(a);
    };
    QMenu* file = bar->addMenu(QStringLiteral("文件(&F)"));
    add(file, QStringLiteral("信息导出"), [this] { ExportInfo(); });
    add(file, QStringLiteral("打开定值参数"), [this] { OpenProject(); });
    add(file, QStringLiteral("保存定值参数"), [this] { SaveProject(); });
    add(file, QStringLiteral("与工程文件比较…"), [this] { CompareWithProject(); });
    file->addSeparator();
    // "退出" only hides the window, as closing does.
    add(file, QStringLiteral("退出"), [this] { hide(); });
    // 查看 is a bare item of the menu bar.
    actions_.push_back(bar->addAction(QStringLiteral("查看(&V)")));
    QMenu* help = bar->addMenu(QStringLiteral("帮助(&H)"));
    add(help, QStringLiteral("版权信息"), [this] {
        if (ShowCopyright)
            ShowCopyright();
    });
    add(help, QStringLiteral("帮助使用"), [this] { OpenHelp(); });
    add(help, QStringLiteral("打开数据文件夹"), [this] { widgets::OpenDataFolder(this); });
}

// The first button with this exact caption, or null when none has it.
QPushButton* SettingsManager::Button(const QString& caption) const {
    for (QPushButton* b : buttons_)
        if (b->text() == caption)
            return b;
    return nullptr;
}

QAction* SettingsManager::Action(const QString& text) const {
    for (QAction* a : actions_)
        if (a->text() == text)
            return a;
    return nullptr;
}

// Shares out the viewport's width: with 700 pixels the columns get 100, 387 and 175, leaving a
// little room for the scroll bar.
void SettingsManager::SizeColumns() {
    for (widgets::EditableList* list : {settings_, parameters_}) {
        const int w = list->viewport()->width();
        list->setColumnWidth(0, w / 7);
        list->setColumnWidth(1, w * 26 / 47);
        list->setColumnWidth(2, w / 4);
    }
}

void SettingsManager::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The viewport has its real width only once shown, so the columns are sized again here and on
    // every resize.
    SizeColumns();
}

void SettingsManager::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    SizeColumns();
}

void SettingsManager::RefreshSettingList() {
    // An open editor is dropped first, so its text is never written into a rebuilt row.
    settings_->DiscardEdit();
    struct Row {
        QString name, value;
        bool option;
    };
    // The rows are copied out inside WithTables and the widgets filled after it returns, so the
    // table is not held while widget code runs.
    std::vector<Row> rows = state_.WithTables([](const PointTables& t) {
        std::vector<Row> out;
        const SettingTable& s = t.Settings;
        for (std::size_t i = 0; i < Rows(s.Number); ++i) {
            // A setting with a non-zero ValueNmuber is chosen from a list of descriptions rather
            // than typed.
            const bool option = s.ValueNmuber[i] != 0;
            out.push_back(
                {support::FieldText(s.Name[i], kTextSize), SettingCellText(s, i, option), option});
        }
        return out;
    });
    settings_->setRowCount(0);
    // Clearing the rows and option marks first means no row keeps the option state of a table
    // shown before.
    settings_->ClearOptionCells();
    settings_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Row& r = rows[static_cast<std::size_t>(i)];
        settings_->SetCellText(i, 0, QString::number(i + 1));
        settings_->SetCellText(i, 1, r.name);
        settings_->SetCellText(i, kValueColumn, r.value);
        // Option cells follow the table shown, also after a project from another point table.
        settings_->SetOptionCell(kValueColumn, i, r.option);
    }
    // Mismatch marks are reapplied after every rebuild, since the rebuild writes plain values over
    // them.
    MarkMismatches(DownloadList::Settings);
}

void SettingsManager::RefreshParameterList() {
    parameters_->DiscardEdit();
    const auto rows = state_.WithTables([](const PointTables& t) {
        std::vector<std::pair<QString, QString>> out;
        const ParameterTable& p = t.Parameters;
        for (std::size_t i = 0; i < Rows(p.Number); ++i)
            out.emplace_back(ParameterNameText(p, i), ParameterCellText(p, i));
        return out;
    });
    parameters_->setRowCount(0);
    parameters_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        parameters_->SetCellText(i, 0, QString::number(i + 1));
        parameters_->SetCellText(i, 1, rows[static_cast<std::size_t>(i)].first);
        parameters_->SetCellText(i, kValueColumn, rows[static_cast<std::size_t>(i)].second);
    }
    MarkMismatches(DownloadList::Parameters);
}

// 0 means the settings list; any other value means the parameters list.
void SettingsManager::RefreshList(int list) {
    if (list == 0)
        RefreshSettingList();
    else
        RefreshParameterList();
}

// e.g. a read-back of "5.00" where "4.50" was written shows "5.00（回读不符，写入 4.50）"; an empty side
// reads "无".
QString SettingsManager::MismatchText(const QString& held, const QString& meant) {
    return QStringLiteral("%1（回读不符，写入 %2）")
        .arg(held.isEmpty() ? QStringLiteral("无") : held,
             meant.isEmpty() ? QStringLiteral("无") : meant);
}

void SettingsManager::MarkMismatches(DownloadList list) {
    widgets::EditableList* l = list == DownloadList::Settings ? settings_ : parameters_;
    // Each difference pairs a row index with the value written; rows beyond the list are skipped,
    // and the note is appended to the text the cell already shows.
    for (const auto& [index, meant] : state_.Downloads.ReadBackDifferences(list)) {
        const int row = static_cast<int>(index);
        if (row >= l->rowCount())
            continue;
        const QString meantText = state_.WithTables([&](const PointTables& t) {
            return list == DownloadList::Settings ? SettingValueText(t.Settings, index, meant)
                                                  : ParameterValueText(meant);
        });
        l->SetCellText(row, kValueColumn, MismatchText(l->CellText(row, kValueColumn), meantText));
        if (QTableWidgetItem* item = l->item(row, kValueColumn)) {
            item->setBackground(kMismatchBackground);
            item->setForeground(QColor(Qt::black));
            item->setToolTip(QStringLiteral("装置回读值与写入值不同；重新上装后清除此标记。"));
        }
    }
}

// Leaves the list untouched for other columns or rows outside the tables; otherwise replaces it
// with the setting's value descriptions, at most kMaxChoices, e.g. three when ValueNmuber is 3.
void SettingsManager::OptionsFor(int column, int row, QStringList* options) {
    if (!options || column != kValueColumn || row < 0 || row >= static_cast<int>(kTablePoints))
        return;
    options->clear();
    const std::size_t i = static_cast<std::size_t>(row);
    *options = state_.WithTables([i](const PointTables& t) {
        QStringList texts;
        const std::size_t n = std::min<std::size_t>(t.Settings.ValueNmuber[i], kMaxChoices);
        for (std::size_t d = 0; d < n; ++d)
            texts << support::FieldText(t.Settings.ValueDescribe[i][d], kTextSize);
        return texts;
    });
}

void SettingsManager::EditDone(int listId, int row, int column, const QString& text) {
    // Only the value column is acted on, and a row must exist in the list the edit came from.
    if (column != kValueColumn || row < 0 || row >= static_cast<int>(kTablePoints))
        return;
    if (listId == kSettingListId && row < settings_->rowCount())
        SettingEdited(row, text);
    else if (listId == kParameterListId && row < parameters_->rowCount())
        ParameterEdited(row, text);
}

void SettingsManager::ParameterEdited(int row, const QString& text) {
    // A refusal is shown to the user and nothing is written back to the cell; otherwise the cell
    // shows the command layer's text for the accepted value.
    const EntryOutcome e = commands_.EditParameter(static_cast<std::size_t>(row), text);
    if (!e.Refusal.isEmpty()) {
        Inform(e.Refusal);
        return;
    }
    parameters_->SetCellText(row, kValueColumn, e.Shown);
}

void SettingsManager::SettingEdited(int row, const QString& text) {
    // Whether the row is an option cell tells the command layer to read the text as a description
    // rather than a number.
    const EntryOutcome e = commands_.EditSetting(static_cast<std::size_t>(row),
                                                 settings_->IsOptionCell(kValueColumn, row), text);
    if (!e.Refusal.isEmpty()) {
        Inform(e.Refusal);
        return;
    }
    settings_->SetCellText(row, kValueColumn, e.Shown);
}

bool SettingsManager::ConfirmDownload(const DownloadQuestion& question) {
    // Without a hook the answer is no.
    return AskDownload ? AskDownload(question) : false;
}

// Any notice is shown first; then, if the command layer asks for an upload first and the user
// answers OK, the given upload is run.
void SettingsManager::Follow(const CommandOutcome& outcome, void (SettingsManager::*upload)()) {
    if (!outcome.Notice.isEmpty())
        Inform(outcome.Notice);
    if (!outcome.UploadFirst.isEmpty() && AskOkCancel(outcome.UploadFirst))
        (this->*upload)();
}

void SettingsManager::UploadSettings() {
    Follow(commands_.UploadSettings(), nullptr);
}

void SettingsManager::UploadParameters() {
    Follow(commands_.UploadParameters(), nullptr);
}

void SettingsManager::DownloadSettings() {
    Follow(commands_.DownloadSettings(this), &SettingsManager::UploadSettings);
}

void SettingsManager::DownloadParameters() {
    Follow(commands_.DownloadParameters(this), &SettingsManager::UploadParameters);
}

void SettingsManager::closeEvent(QCloseEvent* event) {
    // Hidden after the fade, never destroyed: the lists keep their contents and edits.
    event->ignore();
    if (fading_)
        return;
    fading_ = true;
    // Edits in progress are dropped before the fade, so none is committed while the window is
    // hidden.
    settings_->DiscardEdit();
    parameters_->DiscardEdit();
    widgets::FadeOutAndHide(
        this, [this] { fading_ = false; }, fadeMs_);
}

void SettingsManager::keyPressEvent(QKeyEvent* event) {
    // Enter and Esc reach the window only when no cell is being edited: they hide it at once.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        hide();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// accept and reject end here, so they too only hide the window and set no result.
void SettingsManager::done(int) {
    hide();
}

} // namespace companel
