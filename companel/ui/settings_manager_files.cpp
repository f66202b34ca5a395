// The settings window's commands on files and comparisons: the preview of a download's changes,
// the comparison with a project file and its export, project files, and the information export.

#include "common/support/appdir.h"
#include "common/widgets/editable_list.h"
#include "companel/config/difference_export.h"
#include "companel/config/info_export.h"
#include "companel/config/project_file.h"
#include "companel/ui/settings_manager.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <memory>

namespace companel {

namespace {

// The settings list's value column; ExportInfo asks the settings list whether a row's cell in this
// column picks from options.
constexpr int kValueColumn = 2;

// Both tables, as a project file holds them.
struct Tables {
    // Each table sits behind a unique_ptr, which makes Tables move-only, so returning it from
    // ListTables moves the pointers rather than copying the tables.
    std::unique_ptr<SettingTable> Settings = std::make_unique<SettingTable>();
    std::unique_ptr<ParameterTable> Parameters = std::make_unique<ParameterTable>();
};

// Copies both tables out inside WithTables, so the comparison, save and export work on this
// snapshot instead of the shared state.
Tables ListTables(const CompanelState& state) {
    Tables out;
    state.WithTables([&](const PointTables& t) {
        *out.Settings = t.Settings;
        *out.Parameters = t.Parameters;
    });
    return out;
}

// Asks for a project file and loads it; false when cancelled or refused (the refusal shown).
bool LoadAskedProject(SettingsManager& window, const QString& title, Tables& into,
                      QString* fileName) {
    // The folder is created first so the dialog can open in it and propose a path there.
    support::EnsureFolder(ProjectFolder());
    const QString path = window.AskOpenPath(title, ProjectFolder(), ProposedProjectPath());
    // An empty path means the dialog was cancelled; nothing is loaded or shown.
    if (path.isEmpty())
        return false;
    QString error;
    // On refusal, LoadProjectFile's error text is shown and the caller's tables are not used.
    if (!LoadProjectFile(path, *into.Settings, *into.Parameters, &error)) {
        window.Inform(error);
        return false;
    }
    // Only the bare file name is kept, for CompareWithProject's messages; OpenProject passes null.
    if (fileName)
        *fileName = QFileInfo(path).fileName();
    return true;
}

} // namespace

void SettingsManager::OfferToOpen(const QString& path) {
    if (AskOkCancel(QStringLiteral("已导出文件：") + QDir::toNativeSeparators(path) +
                    QStringLiteral("，是否打开文件？  ")))
        OpenDocument(path);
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
    // With nothing read from the relay in this run, there is no "before" side to compare, so only
    // a message is shown.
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
        // Only the raw values are replaced; every other field of `before` is a copy of `now`, so a
        // listed difference can only come from a changed raw value.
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
    // The count fills the first slot and the list name both later slots; with three changed
    // settings the note names 3 items.
    view.Note = QStringLiteral("以下 %1 项%2与上次从装置读取的值不同。按“下载%2”将把新值写入装置。")
                    .arg(rows.size())
                    .arg(name);
    view.Headers = {QStringLiteral("名称"), QStringLiteral("上次读取值"), QStringLiteral("新值")};
    for (const ValueDifference& d : rows)
        view.Rows.push_back({d.Name, d.Before, d.After});
    ShowDifferences(view);
}

void SettingsManager::CompareWithProject() {
    Tables project;
    QString file;
    if (!LoadAskedProject(*this, QStringLiteral("选择比较用的工程文件"), project, &file))
        return;
    const Tables lists = ListTables(state_);
    // The file's tables are the Before side and the lists the After side, giving the "file value,
    // current value" order of the rows.
    std::vector<ValueDifference> rows = SettingDifferences(*project.Settings, *lists.Settings);
    const std::vector<ValueDifference> more =
        ParameterDifferences(*project.Parameters, *lists.Parameters);
    // Setting rows come first, then parameter rows, in one list shown and saved together.
    rows.insert(rows.end(), more.begin(), more.end());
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
    // Rows are captured by value so Save still has them after this method returns.
    view.Save = [this, rows] { SaveComparison(rows); };
    ShowDifferences(view);
}

void SettingsManager::SaveComparison(const std::vector<ValueDifference>& rows) {
    const QString path = ComparisonExportPath(Now());
    QString error;
    // The wait cursor is restored before any box appears, so a failure message is not shown under
    // a busy cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool written = WriteComparisonWorkbook(path, rows, &error);
    QApplication::restoreOverrideCursor();
    if (!written) {
        Inform(error);
        return;
    }
    OfferToOpen(path);
}

void SettingsManager::ShowCheckLines(const QStringList& lines, const QTime& time) {
    for (const QString& line : lines)
        checkArea_->appendPlainText(time.toString(QStringLiteral("hh:mm:ss ")) + line);
}

void SettingsManager::OpenProject() {
    Tables file;
    if (!LoadAskedProject(*this, QStringLiteral("打开项目设置文件"), file, nullptr))
        return;
    // Both tables are replaced together, and only on a successful load; then both lists are
    // rebuilt from them.
    state_.WithTables([&](PointTables& t) {
        t.Settings = *file.Settings;
        t.Parameters = *file.Parameters;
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
    const Tables lists = ListTables(state_);
    QString error;
    // A successful save shows nothing; only a failure is reported.
    if (!SaveProjectFile(path, *lists.Settings, *lists.Parameters, &error))
        Inform(error);
}

void SettingsManager::ExportInfo() {
    // Without an application folder there is nowhere to put the export, so it stops here.
    if (support::AppDir().isEmpty()) {
        Inform(QStringLiteral("程序运行方式出错，无可导出的数据！"));
        return;
    }
    // The export's path comes from the clock and the relay's address.
    const QString path = InfoExportPath(Now(), commands_.Address());
    const Tables lists = ListTables(state_);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool written = WriteInfoWorkbook(
        path, *lists.Settings, *lists.Parameters,
        [this](std::size_t i) {
            return settings_->IsOptionCell(kValueColumn, static_cast<int>(i));
        },
        &error);
    QApplication::restoreOverrideCursor();
    if (!written) {
        Inform(error);
        return;
    }
    OfferToOpen(path);
}

QString SettingsManager::HelpPath() {
    return support::AppPath(QStringLiteral("帮助文件/help.pdf"));
}

void SettingsManager::OpenHelp() {
    // Whether the system could open it is not reported.
    if (OpenDocument)
        OpenDocument(HelpPath());
}

} // namespace companel
