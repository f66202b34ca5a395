#include "companel/ui/settings_manager.h"

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/widgets/desktop_open.h"
#include "common/widgets/editable_list.h"
#include "common/widgets/window_fade.h"
#include "companel/config/difference_export.h"
#include "companel/config/info_export.h"
#include "companel/config/project_file.h"
#include "companel/link/requests.h"
#include "companel/ui/splash_window.h"
#include "companel/ui/window_style.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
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
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace companel {

namespace {

constexpr int kValueColumn = 2;
constexpr char kHiddenName[] = "--------------------";

std::size_t Rows(std::uint16_t number) {
    return std::min<std::size_t>(number, kTablePoints);
}

QString AskPath(QWidget* parent, bool save, const QString& title, const QString& folder,
                const QString& proposed) {
    QFileDialog dialog(parent, title, folder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.resize(760, 460);
    // Sizes and dates readable in full.
    if (auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        files->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        files->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("运维终端项目管理文件 (*.prj*)"));
        dialog.setOption(QFileDialog::ReadOnly, false);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QStringLiteral("运维终端项目项目管理文件 (*.prj*)"));
    }
    dialog.setDefaultSuffix(QStringLiteral("prj"));
    dialog.selectFile(proposed);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    return chosen ? dialog.selectedFiles().first() : QString();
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

QString SettingCellText(const SettingTable& table, std::size_t i, bool optionCell) {
    if (i >= kTablePoints || table.RawValue[i] == kNoValue)
        return QString();
    const std::uint16_t raw = table.RawValue[i];
    if (optionCell) {
        // A value without an option text of its own is shown as the number it is.
        if (raw < kMaxChoices && raw < table.ValueNmuber[i])
            return support::FieldText(table.ValueDescribe[i][raw], kTextSize);
        return QString::number(raw);
    }
    return QString::asprintf(table.CC2[i] > 999 ? "%.3f" : "%.2f",
                             static_cast<double>(table.Scaled[i]));
}

QString ParameterCellText(const ParameterTable& table, std::size_t i) {
    if (i >= kTablePoints || table.RawValue[i] == kNoValue)
        return QString();
    return QString::number(table.RawValue[i]);
}

QString ParameterNameText(const ParameterTable& table, std::size_t i) {
    if (i >= kTablePoints)
        return QString();
    return table.ShowName[i] != 0 ? support::FieldText(table.Name[i], kTextSize)
                                  : QString::fromLatin1(kHiddenName);
}

double LeadingNumber(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return 0.0;
    const double v = m.captured(0).trimmed().toDouble();
    return std::isfinite(v) ? v : 0.0;
}

double RawFromTyped(double value, std::uint16_t divisor) {
    const double p = value * divisor;
    const double nearest = std::round(p);
    if (std::fabs(p - nearest) <= 1e-9 * std::max(1.0, std::fabs(p)))
        return nearest;
    return std::trunc(p);
}

SettingsManager::SettingsManager(CompanelState& state, CompanelReporter* reporter, QWidget* parent,
                                 int fadeMs)
    : QDialog(parent), state_(state), reporter_(reporter), fadeMs_(fadeMs) {
    InitCompanelResources();
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("定值参数管理"));
    setWindowIcon(ProgramIcon());
    setSizeGripEnabled(true);

    Inform = [this](const QString& text) { InformationBox(this, text, false); };
    AskOkCancel = [this](const QString& text) { return InformationBox(this, text, true); };
    AskOpenPath = [this](const QString& title, const QString& folder, const QString& proposed) {
        return AskPath(this, false, title, folder, proposed);
    };
    AskSavePath = [this](const QString& title, const QString& folder, const QString& proposed) {
        return AskPath(this, true, title, folder, proposed);
    };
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
        ShowSplash(
            [this](const QString& name) {
                if (reporter_)
                    reporter_->PlayWave(name.toLatin1().constData());
            },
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
        list->SetReadOnlyColumn(0, true);
        list->SetReadOnlyColumn(1, true);
        list->horizontalHeader()->setStretchLastSection(false);
        list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
        connect(list, &widgets::EditableList::ListEditDone, this, &SettingsManager::EditDone);
    }
    connect(settings_, &widgets::EditableList::ListNeedOptions, this, &SettingsManager::OptionsFor,
            Qt::DirectConnection);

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
    checkArea_->setFixedHeight(checkArea_->fontMetrics().lineSpacing() * 4 + 12);
    root->addWidget(checkArea_);
    // The export also has a button of its own, kept out of sight.
    auto* exportButton = new QPushButton(QStringLiteral("导出信息"), this);
    exportButton->setAutoDefault(false);
    exportButton->hide();
    connect(exportButton, &QPushButton::clicked, this, &SettingsManager::ExportInfo);
    buttons_.push_back(exportButton);

    resize(880, 560);
    RefreshSettingList();
    RefreshParameterList();
}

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
    SizeColumns();
}

void SettingsManager::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    SizeColumns();
}

void SettingsManager::RefreshSettingList() {
    settings_->DiscardEdit();
    struct Row {
        QString name, value;
        bool option;
    };
    std::vector<Row> rows = state_.WithTables([](const PointTables& t) {
        std::vector<Row> out;
        const SettingTable& s = t.Settings;
        for (std::size_t i = 0; i < Rows(s.Number); ++i) {
            const bool option = s.ValueNmuber[i] != 0;
            out.push_back(
                {support::FieldText(s.Name[i], kTextSize), SettingCellText(s, i, option), option});
        }
        return out;
    });
    settings_->setRowCount(0);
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
}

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
    if (column != kValueColumn || row < 0 || row >= static_cast<int>(kTablePoints))
        return;
    if (listId == kSettingListId && row < settings_->rowCount())
        SettingEdited(row, text);
    else if (listId == kParameterListId && row < parameters_->rowCount())
        ParameterEdited(row, text);
}

void SettingsManager::ParameterEdited(int row, const QString& text) {
    const std::size_t i = static_cast<std::size_t>(row);
    // Leading digits as an integer; text without any reads as 0.
    static const QRegularExpression digits(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch m = digits.match(text);
    bool ok = true;
    const qlonglong v = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
    // A value beyond 16 bits would reach the relay as some other number: refused instead.
    if (!ok || v < 0 || v > 0xFFFF) {
        Inform(QStringLiteral("参数越限，范围：0 ~ 65535"));
        return;
    }
    const QString shown = state_.WithTables([&](PointTables& t) {
        t.Parameters.RawValue[i] = static_cast<std::uint16_t>(v);
        return ParameterCellText(t.Parameters, i);
    });
    parameters_->SetCellText(row, kValueColumn, shown);
}

void SettingsManager::SettingEdited(int row, const QString& text) {
    const std::size_t i = static_cast<std::size_t>(row);
    if (settings_->IsOptionCell(kValueColumn, row)) {
        const QByteArray chosen = support::ToGbk(text);
        state_.WithTables([&](PointTables& t) {
            SettingTable& s = t.Settings;
            const std::size_t n = std::min<std::size_t>(s.ValueNmuber[i], kMaxChoices);
            for (std::size_t d = 0; d < n; ++d) {
                if (support::FieldBytes(s.ValueDescribe[i][d], kTextSize) == chosen) {
                    s.RawValue[i] = static_cast<std::uint16_t>(d);
                    s.Scaled[i] = static_cast<float>(d);
                    break;
                }
            }
        });
        settings_->SetCellText(row, kValueColumn, text);
        return;
    }
    struct Check {
        bool inRange;
        double min, max;
        QString shown;
    };
    const double typed = LeadingNumber(text);
    const Check c = state_.WithTables([&](PointTables& t) {
        SettingTable& s = t.Settings;
        const double r = RawFromTyped(typed, s.CC2[i]);
        Check out{r >= s.Min[i] && r <= s.Max[i], static_cast<double>(s.Min[i]) / s.CC2[i],
                  static_cast<double>(s.Max[i]) / s.CC2[i], QString()};
        if (out.inRange) {
            s.RawValue[i] = static_cast<std::uint16_t>(r);
            s.Scaled[i] = static_cast<float>(r / s.CC2[i]);
            out.shown = SettingCellText(s, i, false);
        }
        return out;
    });
    if (!c.inRange) {
        Inform(QString::asprintf("定值越限，范围：%f ~ %f", c.min, c.max));
        return;
    }
    // The cell shows what was stored, so a cut-off entry is seen as what goes to the relay.
    settings_->SetCellText(row, kValueColumn, c.shown);
}

void SettingsManager::Say(const QString& text) {
    if (reporter_)
        reporter_->ReportStatus(text);
}

void SettingsManager::Queue(const Frame& frame) {
    const Frame waiting = state_.CommandSlot.Peek();
    state_.CommandSlot.Fill(frame);
    if (!waiting.empty() &&
        !(waiting.size() == frame.size() &&
          std::equal(waiting.data(), waiting.data() + waiting.size(), frame.data())))
        Say(QStringLiteral("上一条命令尚未发出，已被本次命令取代!"));
}

void SettingsManager::UploadSettings() {
    if (state_.LinkOk == 0)
        Inform(QStringLiteral("通讯错误，暂时不能上装定值"));
    Queue(state_.WithTables([this](const PointTables& t) {
        return BuildSettingUpload(state_.SlaveAddress.load(), t.Settings);
    }));
}

void SettingsManager::UploadParameters() {
    if (state_.LinkOk == 0)
        Inform(QStringLiteral("通讯错误，暂时不能上装参数"));
    Queue(state_.WithTables([this](const PointTables& t) {
        return BuildParameterUpload(state_.SlaveAddress.load(), t.Parameters);
    }));
}

void SettingsManager::DownloadSettings() {
    if (state_.LinkOk == 0)
        Inform(QStringLiteral("通讯错误，暂时不能下载定值"));
    struct Prepared {
        bool missing;
        FrameResult frame;
        std::unique_ptr<SettingTable> meant; // what the frame carries, for the read-back
    };
    const Prepared p = state_.WithTables([this](const PointTables& t) {
        const SettingTable& s = t.Settings;
        for (std::size_t i = 0; i < Rows(s.Number); ++i)
            if (s.RawValue[i] == kNoValue)
                return Prepared{true, {}, nullptr};
        return Prepared{false, BuildSettingDownload(state_.SlaveAddress.load(), s),
                        std::make_unique<SettingTable>(s)};
    });
    if (p.missing) {
        if (AskOkCancel(QStringLiteral("系统未检测有效参数，是否先上装定值？")))
            UploadSettings();
        return;
    }
    if (!p.frame.Ok()) {
        Inform(p.frame.Refusal);
        return;
    }
    state_.Downloads.Expect(p.frame.Request, *p.meant);
    Queue(p.frame.Request);
}

void SettingsManager::DownloadParameters() {
    if (state_.LinkOk == 0) {
        Inform(QStringLiteral("通讯错误，暂时不能下载参数！"));
        return;
    }
    struct Prepared {
        int missing;
        FrameResult frame;
        std::unique_ptr<ParameterTable> meant; // what the frame carries, for the read-back
    };
    const Prepared p = state_.WithTables([this](const PointTables& t) {
        const ParameterTable& table = t.Parameters;
        int missing = 0;
        for (std::size_t i = 0; i < Rows(table.Number); ++i)
            missing += table.RawValue[i] == kNoValue ? 1 : 0;
        if (missing > kMaxMissingParameters)
            return Prepared{missing, {}, nullptr};
        return Prepared{missing, BuildParameterDownload(state_.SlaveAddress.load(), table),
                        std::make_unique<ParameterTable>(table)};
    });
    if (p.missing > kMaxMissingParameters) {
        if (AskOkCancel(QStringLiteral("系统未检测有效参数，是否先上装参数？")))
            UploadParameters();
        return;
    }
    if (!p.frame.Ok()) {
        Inform(p.frame.Refusal);
        return;
    }
    state_.Downloads.Expect(p.frame.Request, *p.meant);
    Queue(p.frame.Request);
}

void SettingsManager::PreviewSettingChanges() {
    Preview(DownloadList::Settings);
}

void SettingsManager::PreviewParameterChanges() {
    Preview(DownloadList::Parameters);
}

void SettingsManager::Preview(DownloadList list) {
    const QString name = ListNameOf(list);
    const std::optional<ListValues> last = state_.Downloads.LastRead(list);
    if (!last) {
        Inform(QStringLiteral("本次运行尚未从装置上装%1，没有可以比较的上次读取值。").arg(name));
        return;
    }
    // The list's own table with the values last read put in, so both sides are shown with the
    // same divisors and option texts.
    std::vector<ValueDifference> rows;
    if (list == DownloadList::Settings) {
        auto now = std::make_unique<SettingTable>();
        state_.WithTables([&](const PointTables& t) { *now = t.Settings; });
        auto before = std::make_unique<SettingTable>(*now);
        std::copy(last->begin(), last->end(), before->RawValue);
        rows = SettingDifferences(*before, *now);
    } else {
        auto now = std::make_unique<ParameterTable>();
        state_.WithTables([&](const PointTables& t) { *now = t.Parameters; });
        auto before = std::make_unique<ParameterTable>(*now);
        std::copy(last->begin(), last->end(), before->RawValue);
        rows = ParameterDifferences(*before, *now);
    }
    if (rows.empty()) {
        Inform(QStringLiteral("列表中的%1与上次从装置读取的值相同，没有修改。").arg(name));
        return;
    }
    DifferenceView view;
    view.Title = name + QStringLiteral("修改预览");
    view.Note = QStringLiteral("以下 %1 项%2与上次从装置读取的值不同。按“下载%2”将把新值写入装置。")
                    .arg(rows.size())
                    .arg(name);
    view.Headers = {QStringLiteral("名称"), QStringLiteral("上次读取值"), QStringLiteral("新值")};
    for (const ValueDifference& d : rows)
        view.Rows.push_back({d.Name, d.Before, d.After});
    ShowDifferences(view);
}

void SettingsManager::CompareWithProject() {
    support::EnsureFolder(ProjectFolder());
    const QString path =
        AskOpenPath(QStringLiteral("选择比较用的工程文件"), ProjectFolder(), ProposedProjectPath());
    if (path.isEmpty())
        return;
    auto fileSettings = std::make_unique<SettingTable>();
    auto fileParameters = std::make_unique<ParameterTable>();
    QString error;
    if (!LoadProjectFile(path, *fileSettings, *fileParameters, &error)) {
        Inform(error);
        return;
    }
    auto settings = std::make_unique<SettingTable>();
    auto parameters = std::make_unique<ParameterTable>();
    state_.WithTables([&](const PointTables& t) {
        *settings = t.Settings;
        *parameters = t.Parameters;
    });
    std::vector<ValueDifference> rows = SettingDifferences(*fileSettings, *settings);
    const std::vector<ValueDifference> more = ParameterDifferences(*fileParameters, *parameters);
    rows.insert(rows.end(), more.begin(), more.end());
    const QString file = QFileInfo(path).fileName();
    if (rows.empty()) {
        Inform(QStringLiteral("工程文件“%1”中的定值和参数与当前列表完全一致。").arg(file));
        return;
    }
    DifferenceView view;
    view.Title = QStringLiteral("与工程文件比较");
    view.Note = QStringLiteral("工程文件“%1”与当前列表有 %2 项不同。").arg(file).arg(rows.size());
    view.Headers = ComparisonHeader();
    for (const ValueDifference& d : rows)
        view.Rows.push_back({d.List, d.Name, d.Before, d.After});
    view.Save = [this, rows] { SaveComparison(rows); };
    ShowDifferences(view);
}

void SettingsManager::SaveComparison(const std::vector<ValueDifference>& rows) {
    const QString path = ComparisonExportPath(Now());
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool written = WriteComparisonWorkbook(path, rows, &error);
    QApplication::restoreOverrideCursor();
    if (!written) {
        Inform(error);
        return;
    }
    if (AskOkCancel(QStringLiteral("已导出文件：") + QDir::toNativeSeparators(path) +
                    QStringLiteral("，是否打开文件？  ")))
        OpenDocument(path);
}

void SettingsManager::ShowCheckLines(const QStringList& lines, const QTime& time) {
    for (const QString& line : lines)
        checkArea_->appendPlainText(time.toString(QStringLiteral("hh:mm:ss ")) + line);
}

void SettingsManager::OpenProject() {
    support::EnsureFolder(ProjectFolder());
    const QString path =
        AskOpenPath(QStringLiteral("打开项目设置文件"), ProjectFolder(), ProposedProjectPath());
    if (path.isEmpty())
        return;
    auto settings = std::make_unique<SettingTable>();
    auto parameters = std::make_unique<ParameterTable>();
    QString error;
    if (!LoadProjectFile(path, *settings, *parameters, &error)) {
        Inform(error);
        return;
    }
    state_.WithTables([&](PointTables& t) {
        t.Settings = *settings;
        t.Parameters = *parameters;
    });
    RefreshSettingList();
    RefreshParameterList();
}

void SettingsManager::SaveProject() {
    support::EnsureFolder(ProjectFolder());
    const QString path =
        AskSavePath(QStringLiteral("保存项目设置文件"), ProjectFolder(), ProposedProjectPath());
    if (path.isEmpty())
        return;
    auto settings = std::make_unique<SettingTable>();
    auto parameters = std::make_unique<ParameterTable>();
    state_.WithTables([&](const PointTables& t) {
        *settings = t.Settings;
        *parameters = t.Parameters;
    });
    QString error;
    if (!SaveProjectFile(path, *settings, *parameters, &error))
        Inform(error);
}

void SettingsManager::ExportInfo() {
    if (support::AppDir().isEmpty()) {
        Inform(QStringLiteral("程序运行方式出错，无可导出的数据！"));
        return;
    }
    const QString path = InfoExportPath(Now(), state_.SlaveAddress.load());
    auto settings = std::make_unique<SettingTable>();
    auto parameters = std::make_unique<ParameterTable>();
    state_.WithTables([&](const PointTables& t) {
        *settings = t.Settings;
        *parameters = t.Parameters;
    });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool written = WriteInfoWorkbook(
        path, *settings, *parameters,
        [this](std::size_t i) {
            return settings_->IsOptionCell(kValueColumn, static_cast<int>(i));
        },
        &error);
    QApplication::restoreOverrideCursor();
    if (!written) {
        Inform(error);
        return;
    }
    if (AskOkCancel(QStringLiteral("已导出文件：") + QDir::toNativeSeparators(path) +
                    QStringLiteral("，是否打开文件？  ")))
        OpenDocument(path);
}

QString SettingsManager::HelpPath() {
    return support::AppPath(QStringLiteral("帮助文件/help.pdf"));
}

void SettingsManager::OpenHelp() {
    // Whether the system could open it is not reported.
    if (OpenDocument)
        OpenDocument(HelpPath());
}

void SettingsManager::closeEvent(QCloseEvent* event) {
    // Hidden after the fade, never destroyed: the lists keep their contents and edits.
    event->ignore();
    if (fading_)
        return;
    fading_ = true;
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

void SettingsManager::done(int) {
    hide();
}

} // namespace companel
