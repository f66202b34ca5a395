/*
 * Shows the protection settings of the selected template: the current values, and a new-value
 * column the user edits. Above the list is a strip with the running zone, the zone box and the
 * action buttons. A download copies the parsed new values into the template and leaves the write
 * to the engine through SetDownloadPending. Comparisons read another zone through SettingsCheck,
 * whose ZoneArrived signal brings the values back, or read an exported workbook; both show the
 * result in a SettingsDiffWindow. viewZone_ mirrors the zone box and is copied into the template's
 * ViewZone before each select or download. Reload builds the rows, and Update only refreshes the
 * current values of rows that already exist.
 */
#include "settings_page.h"

#include "check_sheet.h"
#include "common/spreadsheet/spreadsheet.h"
#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/support/leading_number.h"
#include "common/widgets/file_dialog_fit.h"
#include "common/widgets/flat_button.h"
#include "edit_list.h"
#include "lan_resources.h"
#include "lanpanel/engine/protocol_engine.h"
#include "prompter.h"
#include "save_dialog.h"
#include "settings_diff_window.h"
#include "settings_workbook.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

namespace lanpanel::ui {

namespace {
constexpr int kStripHeight = 30;
constexpr int kNewValueColumn = 3;
// LeadingNumber reads only this many leading characters of a cell.
constexpr int kMaxNumberText = 19;
constexpr int kHighestZone = 100;
constexpr int kCheckLines = 4;  // lines of the read-back box in view
constexpr int kCheckKept = 500; // lines it keeps
const QString kFailTitle = QStringLiteral("失败提示");

QString Field(const char* field) {
    return support::FieldText(field, kTextField);
}

QString ValueText(float v) {
    // Two decimals are used for display, so 12.5 shows as "12.50". The xls export below writes
    // three.
    return QString::asprintf("%.2f", static_cast<double>(v));
}

widgets::FlatButton* IconButton(const QString& icon, const QString& tip, QWidget* parent) {
    auto* b = new widgets::FlatButton(parent);
    b->SetIcon(LanIcon(icon));
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(26, 26);
    b->SetTooltipText(tip);
    // The accessible name carries the tip.
    b->setAccessibleName(tip); // the picture says nothing to a screen reader
    b->SetColor(widgets::FlatButton::BackIdle, QColor(244, 244, 244));
    b->SetColor(widgets::FlatButton::BackHover, QColor(214, 228, 248));
    return b;
}

bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A whole number as the zone box takes it: blanks around, an optional sign, digits.
std::optional<long long> WholeNumber(const QString& text) {
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        ++i;
    // Rejects an empty text, a lone sign and more than 12 digits; the digit limit keeps toLongLong
    // within range. " +7 " gives 7, and "1e3" or "7.0" give nothing.
    if (i == t.size() || t.size() - i > 12)
        return std::nullopt;
    for (int k = i; k < t.size(); ++k)
        if (!IsDigit(t[k]))
            return std::nullopt;
    return t.toLongLong();
}
} // namespace

double LeadingNumber(const QString& text) {
    return support::LeadingNumber(text.left(kMaxNumberText));
}

SettingsPage::SettingsPage(SharedState& shared, ProtocolEngine& engine, Prompter& prompter,
                           QWidget* parent)
    : LanPage(shared, parent), engine_(engine), prompter_(prompter), strip_(new QWidget(this)),
      runningBox_(new QLineEdit(strip_)), viewBox_(new QLineEdit(strip_)),
      list_(new EditList({QStringLiteral("点号"), QStringLiteral("名称"), QStringLiteral("定值"),
                          QStringLiteral("新定值"), QStringLiteral("量纲"), QStringLiteral("备注")},
                         {10, 3, 7, 7, 3, 9}, kNewValueColumn, this)),
      previewButton_(new QPushButton(QStringLiteral("下载前核对"), strip_)),
      compareButton_(new QPushButton(QStringLiteral("定值比较"), strip_)),
      checkBox_(new QPlainTextEdit(this)) {
    runningBox_->setReadOnly(true);
    runningBox_->setEnabled(false);
    runningBox_->setFixedWidth(60);
    runningBox_->setAccessibleName(QStringLiteral("当前运行区号"));
    viewBox_->setFixedWidth(60);
    // This text is set before the textChanged connection below, so it does not run ViewZoneEdited.
    viewBox_->setText(QString::number(viewZone_));
    viewBox_->setAccessibleName(QStringLiteral("当前查看区号"));
    selectButton_ = IconButton(kIconReadZone, QStringLiteral("上装定值"), strip_);
    saveButton_ = IconButton(kIconSaveXls, QStringLiteral("保存定值为xls文档"), strip_);
    downloadButton_ = IconButton(kIconSend, QStringLiteral("下载定值"), strip_);
    list_->setAccessibleName(QStringLiteral("保护定值"));

    auto* row = new QHBoxLayout(strip_);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);
    auto label = [this](const char* text, QWidget* buddy) {
        auto* l = new QLabel(QString::fromUtf8(text), strip_);
        // The buddy links each label to its box or button for keyboard focus and screen readers.
        l->setBuddy(buddy);
        return l;
    };
    row->addWidget(label("当前运行区号：", runningBox_));
    row->addWidget(runningBox_);
    row->addSpacing(12);
    row->addWidget(label("当前查看区号：", viewBox_));
    row->addWidget(viewBox_);
    row->addWidget(selectButton_);
    row->addSpacing(24);
    row->addWidget(label("另存为xls文档：", saveButton_));
    row->addWidget(saveButton_);
    row->addSpacing(12);
    row->addWidget(label("下载定值：", downloadButton_));
    row->addWidget(downloadButton_);
    // Looking before a download, and comparing with another zone or an exported workbook:
    // neither sends anything the user did not ask for.
    row->addSpacing(24);
    for (QPushButton* b : {previewButton_, compareButton_}) {
        b->setFixedHeight(26);
        // Without auto-default, Enter in the zone box does not click one of these buttons.
        b->setAutoDefault(false);
        b->setAccessibleName(b->text());
        row->addWidget(b);
    }
    previewButton_->setToolTip(QStringLiteral("列出新定值与当前值不同的定值（不下载）"));
    compareButton_->setToolTip(QStringLiteral("与其他定值区或导出的定值文件比较"));
    auto* menu = new QMenu(compareButton_);
    menu->addAction(QStringLiteral("与其他定值区比较..."), this, [this] {
        // Proposes the zone after the one in view and wraps the highest zone round: zone 3
        // proposes 4, and zone 100 proposes 0.
        const int proposed = viewZone_ == kHighestZone ? 0 : viewZone_ + 1;
        // askZone_ and openDialog_ are assigned further down the constructor, which is fine
        // because these lambdas run only when a menu item is chosen.
        if (const auto zone = askZone_(this, proposed))
            CompareWithZone(*zone);
    });
    menu->addAction(QStringLiteral("与导出的定值文件比较..."), this, [this] {
        const QString folder = ExportFolder();
        support::EnsureFolder(folder);
        const QString path = openDialog_(this, folder);
        if (!path.isEmpty())
            CompareWithWorkbook(path);
    });
    compareButton_->setMenu(menu);
    row->addStretch(1);

    // The read-back lines, also in the monitor; the box appears with the first one.
    checkBox_->setReadOnly(true);
    checkBox_->setMaximumBlockCount(kCheckKept);
    checkBox_->setAccessibleName(QStringLiteral("回读核对"));
    checkBox_->hide();
    // The connections are made only if the engine has a check object at construction. Without one,
    // read-back lines and zone answers never reach this page.
    if (SettingsCheck* check = engine_.Check()) {
        connect(check, &SettingsCheck::Line, this, &SettingsPage::AddCheckLine);
        connect(check, &SettingsCheck::ZoneArrived, this, &SettingsPage::ZoneArrived);
    }

    // Any change of the text counts, typed or set by an assistive tool, so the zone read is
    // always the zone the box shows.
    connect(viewBox_, &QLineEdit::textChanged, this, &SettingsPage::ViewZoneEdited);
    connect(selectButton_, &QPushButton::clicked, this, &SettingsPage::SelectZone);
    connect(saveButton_, &QPushButton::clicked, this, &SettingsPage::SaveAsXls);
    connect(downloadButton_, &QPushButton::clicked, this, &SettingsPage::Download);

    // The dialogs are held as members and set here. The actions call them through these members,
    // never directly.
    saveDialog_ = [](QWidget* parent, const QString& proposed) {
        return AskSavePath(parent, QStringLiteral("保存定值"), proposed,
                           QStringLiteral("xls文件(*.xls)"), QStringLiteral("xls"));
    };
    askZone_ = [](QWidget* parent, int proposed) -> std::optional<int> {
        QInputDialog ask(parent);
        ask.setWindowTitle(QStringLiteral("定值比较"));
        ask.setLabelText(QStringLiteral("与第几区的定值比较（0～%1）：").arg(kHighestZone));
        ask.setInputMode(QInputDialog::IntInput);
        ask.setIntRange(0, kHighestZone);
        ask.setIntValue(proposed);
        ask.setOkButtonText(QStringLiteral("确定"));
        ask.setCancelButtonText(QStringLiteral("取消"));
        if (ask.exec() != QDialog::Accepted)
            return std::nullopt;
        return ask.intValue();
    };
    openDialog_ = [](QWidget* parent, const QString& folder) {
        widgets::FileQuestion q;
        q.title = QStringLiteral("选择定值文件");
        q.folder = folder;
        q.filter = QStringLiteral("xls文件(*.xls)");
        return widgets::AskOpenFile(parent, q);
    };
    connect(previewButton_, &QPushButton::clicked, this, &SettingsPage::ShowPendingChanges);
    // Fills the list from whatever template is selected at construction.
    Reload();
}

void SettingsPage::resizeEvent(QResizeEvent*) {
    LayOut();
}

void SettingsPage::LayOut() {
    strip_->setGeometry(0, 0, width(), kStripHeight);
    // The read-back box is four lines plus 12 pixels when shown. With a line spacing of 17 that is
    // 80 pixels, leaving a 400-pixel page a 290-pixel list.
    const int box =
        checkBox_->isHidden() ? 0 : checkBox_->fontMetrics().lineSpacing() * kCheckLines + 12;
    // Clamped at 0 so a very short page never gets a negative list height.
    const int listHeight = std::max(0, height() - kStripHeight - box);
    list_->setGeometry(0, kStripHeight, width(), listHeight);
    checkBox_->setGeometry(0, kStripHeight + listHeight, width(), box);
}

void SettingsPage::Reload() {
    // The rows are cleared first, so with no template the list stays empty while the running-zone
    // box keeps its old text.
    list_->ClearRows();
    const DeviceTemplate* tpl = Selected();
    if (!tpl)
        return;
    runningBox_->setText(QString::number(tpl->RunningZone));
    for (int i = 0; i < tpl->SettingCount; ++i) {
        const SettingPoint& s = tpl->Setting[i];
        const int row = list_->AppendRow();
        // Points are numbered from 1 with two digits. The new-value column starts equal to the
        // current value, and the remarks column stays empty.
        list_->SetText(row, 0, QString::asprintf("%02d", i + 1));
        list_->SetText(row, 1, Field(s.Name));
        list_->SetText(row, 2, ValueText(s.Value));
        list_->SetText(row, kNewValueColumn, ValueText(s.Value));
        list_->SetText(row, 4, Field(s.Unit));
    }
}

void SettingsPage::Update() {
    // EditStarted is read before anything else, so a refresh never rewrites cells while the user
    // edits.
    if (list_->EditStarted())
        return; // the user is typing new values: nothing moves under them
    const DeviceTemplate* tpl = Selected();
    if (!tpl)
        return;
    runningBox_->setText(QString::number(tpl->RunningZone));
    // Only the current-value column and the running zone are refreshed. Settings beyond the
    // existing rows wait for the next Reload, and the new-value column is never touched here.
    for (int i = 0; i < tpl->SettingCount && i < list_->rowCount(); ++i)
        list_->SetText(i, 2, ValueText(tpl->Setting[i].Value));
}

bool SettingsPage::ValidateViewZone() {
    const auto number = WholeNumber(viewBox_->text());
    QString problem;
    // Text that is not a whole number, or lies outside 0–255, gets the wide message. 101–255 gets
    // the narrower one: "300" gives the first, "150" the second.
    if (!number || *number < 0 || *number > 255)
        problem = QStringLiteral("“请填入一个在0和255之间的整数。”");
    else if (*number > kHighestZone)
        problem = QStringLiteral("“请填入一个在%1和%2之间的整数。”").arg(0).arg(kHighestZone);
    if (!problem.isEmpty()) {
        prompter_.Inform(this, problem, kProgramCaption, MessageIcon::Exclamation);
        viewBox_->setFocus();
        // On failure viewZone_ keeps its last valid value, and focus goes back to the box.
        return false;
    }
    viewZone_ = static_cast<int>(*number);
    return true;
}

void SettingsPage::ViewZoneEdited() {
    if (!ValidateViewZone())
        return;
    if (DeviceTemplate* tpl = engine_.CurrentTemplate())
        tpl->ViewZone = static_cast<std::uint8_t>(viewZone_);
}

void SettingsPage::SelectZone() {
    DeviceTemplate* tpl = engine_.CurrentTemplate();
    if (!tpl)
        return;
    // The zone in the box is written into the template first, so that is the zone the engine
    // selects.
    tpl->ViewZone = static_cast<std::uint8_t>(viewZone_);
    // The engine selects the zone and reads it at its next steps; the first values answer
    // then rebuilds the list, new values included.
    engine_.SetSettingsListed(false);
}

RelayIdentity SettingsPage::Relay() const {
    // An identity function, when set, replaces everything built below.
    if (identity_)
        return identity_();
    RelayIdentity id =
        IdentifiedRelay(engine_.ModelText(), engine_.VersionText(), engine_.SeriesNumber());
    // The shown model is the template's file name without ".xml". The IP is left empty, so
    // DescribeRelay leaves it out.
    if (const DeviceTemplate* tpl = Selected())
        id.shownModel = Field(tpl->FileName).remove(QStringLiteral(".xml"));
    id.station = shared_.DeviceAddress;
    return id;
}

QString SettingsPage::DownloadQuestion(const std::vector<SettingDifference>& changes) const {
    const DeviceTemplate* tpl = Selected();
    // With no template the running zone is -1, so the target line always says it is not the
    // running zone. Zone 2 with zone 1 running reads "第2区（不是运行区，装置运行第1区）".
    const int running = tpl ? tpl->RunningZone : -1;
    QString text = QStringLiteral("下载定值到装置 %1？\n\n").arg(DescribeRelay(Relay()));
    text += viewZone_ == running
                ? QStringLiteral("目标定值区：第%1区（即运行区）\n").arg(viewZone_)
                : QStringLiteral("目标定值区：第%1区（不是运行区，装置运行第%2区）\n")
                      .arg(viewZone_)
                      .arg(running);
    const int shown = engine_.ShownZone();
    // Warns when the current values in the list were read from another zone than the one written
    // to. A negative shown zone means that zone is not known, and no warning is given.
    if (shown >= 0 && shown != viewZone_)
        text += QStringLiteral("注意：列表中的当前值读自第%1区，不是第%2区。\n")
                    .arg(shown)
                    .arg(viewZone_);
    // With no differences the question still goes ahead, because the download rewrites every
    // setting of the zone.
    if (changes.empty()) {
        text += QStringLiteral("\n新定值与当前值全部相同，将按原值重新写入该区的全部定值。\n");
    } else {
        text += QStringLiteral("\n将修改 %1 项定值（当前值 → 新定值）：\n").arg(changes.size());
        for (const SettingDifference& d : changes) {
            text += QStringLiteral("  %1：%2 → %3").arg(d.name, d.first, d.second);
            if (!d.note.isEmpty())
                text += QStringLiteral("　【%1】").arg(d.note);
            text += QLatin1Char('\n');
        }
    }
    return text + QStringLiteral("\n按“确定”下载，按“取消”不下载。");
}

void SettingsPage::Download() {
    if (list_->EditStarted()) {
        prompter_.Inform(this, QStringLiteral("请退出当前的编辑框，确认修改完毕后再下载！"),
                         kFailTitle, MessageIcon::Exclamation);
        return;
    }
    // Its result is not checked. On bad text the user is told, and the last valid viewZone_ is the
    // zone the question names.
    ValidateViewZone();
    DeviceTemplate* tpl = Selected();
    if (!tpl || !engine_.CurrentTemplate()) {
        prompter_.Inform(this, QStringLiteral("还没有连接上设备，无法下载定值。"), kFailTitle,
                         MessageIcon::Exclamation);
        return;
    }
    // One question before anything is written: which relay, which zone, and what changes.
    if (!prompter_.ConfirmWrite(this, DownloadQuestion(PendingChanges()),
                                QStringLiteral("下载定值")))
        return;
    // Nothing in the template changes until the user confirms.
    tpl->ViewZone = static_cast<std::uint8_t>(viewZone_);
    // Only settings the user could see are taken from the list. A setting without a row (its
    // description arrived after the list was built) keeps the value the relay reported instead
    // of being downloaded as 0.
    for (int i = 0; i < tpl->SettingCount && i < list_->rowCount(); ++i)
        tpl->Setting[i].Value = static_cast<float>(LeadingNumber(list_->Text(i, kNewValueColumn)));
    // The write itself happens in the engine. This flag is the last step, after the zone and
    // values are in place.
    engine_.SetDownloadPending(true);
}

QString SettingsPage::ExportFolder() {
    // Exports and workbook comparisons both start in this folder under the program's directory.
    return support::AppPath(QStringLiteral("定值导出"));
}

QString SettingsPage::ProposedFileName(const QDateTime& local) const {
    const QDate d = local.date();
    const QTime t = local.time();
    // The year fills four digits and the other fields are padded to two, giving "…定值(YYYY-MM-DD
    // hh-mm).xls".
    return support::FromGbk(engine_.ModelText()) +
           QString::asprintf("定值(%02d-%02d-%02d %02d-%02d).xls", d.year(), d.month(), d.day(),
                             t.hour(), t.minute());
}

void SettingsPage::SaveAsXls() {
    const QString folder = ExportFolder();
    support::EnsureFolder(folder);
    const QString path = saveDialog_(this, folder + QLatin1Char('/') +
                                               ProposedFileName(QDateTime::currentDateTime()));
    if (path.isEmpty())
        return;
    const QString sheetName = QStringLiteral("保护定值");
    {
        // Opening with the backup flag keeps a copy of the earlier sheet; the sheet itself is
        // then written anew, since the engineer agreed to replace it.
        CSpreadSheet previous(path, sheetName, true);
    }
    QString dropError;
    if (!DropSheet(path, sheetName, dropError)) {
        prompter_.Inform(this, QStringLiteral("定值文件保存失败：%1").arg(dropError), kFailTitle,
                         MessageIcon::Exclamation);
        return;
    }
    CSpreadSheet sheet(path, sheetName, true);
    sheet.StartBatch();
    bool ok = sheet.PutHeader({QStringLiteral("序号"), QStringLiteral("名称"),
                               QStringLiteral("数值"), QStringLiteral("量纲")});
    if (const DeviceTemplate* tpl = Selected()) {
        // The export writes the values the template holds, as last reported by the relay, not the
        // edited new values. The ok test stops at the first row that fails, and with no template
        // only the header is written.
        for (int i = 0; ok && i < tpl->SettingCount; ++i) {
            const SettingPoint& s = tpl->Setting[i];
            ok = sheet.PutRow({QString::asprintf("%02d", i + 1), Field(s.Name),
                               QString::asprintf("%.3f", static_cast<double>(s.Value)),
                               Field(s.Unit)});
        }
    }
    // A settings record that silently failed to be written is worse than none: say so.
    if (!ok || !sheet.WriteBack())
        prompter_.Inform(this, QStringLiteral("定值文件保存失败：%1").arg(sheet.LastError()),
                         kFailTitle, MessageIcon::Exclamation);
}

void SettingsPage::AddCheckLine(const QString& text) {
    // Each line gets a time prefix ending in a space. CheckLines relies on that space to strip the
    // time.
    checkBox_->appendPlainText(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss ")) +
                               text);
    if (checkBox_->isHidden()) {
        checkBox_->show();
        // LayOut otherwise runs only on resize, so the box's first appearance needs an explicit
        // one.
        LayOut();
    }
}

QStringList SettingsPage::CheckLines() const {
    QStringList lines = checkBox_->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.mid(line.indexOf(QLatin1Char(' ')) + 1); // without the time
    return lines;
}

SettingsDiffWindow* SettingsPage::DiffWindow() const {
    return diffWindow_.data();
}

int SettingsPage::ShownZone() const {
    const int zone = engine_.ShownZone();
    // Falls back to the zone box when the engine does not know which zone the list was read from.
    return zone >= 0 ? zone : viewZone_;
}

std::vector<SettingSide> SettingsPage::ShownSettings() const {
    std::vector<SettingSide> out;
    if (const DeviceTemplate* tpl = Selected()) {
        for (int i = 0; i < tpl->SettingCount; ++i) {
            const SettingPoint& p = tpl->Setting[i];
            // Settings are listed in template order, so index i is point number i + 1. ZoneArrived
            // depends on this.
            out.push_back({Field(p.Name), p.DataType, p.Factor, p.Value});
        }
    }
    return out;
}

std::vector<SettingDifference> SettingsPage::PendingChanges() const {
    std::vector<SettingDifference> out;
    const DeviceTemplate* tpl = Selected();
    if (!tpl)
        return out;
    // Exactly what 下载定值 would take from the list, against what the relay last reported.
    for (int i = 0; i < tpl->SettingCount && i < list_->rowCount(); ++i) {
        const SettingPoint& p = tpl->Setting[i];
        const auto meant = static_cast<float>(LeadingNumber(list_->Text(i, kNewValueColumn)));
        // SameSetting compares the two values by data type and factor, and a difference of ten
        // times or more is flagged in the note.
        if (SameSetting(p.Value, meant, p.DataType, p.Factor))
            continue;
        const auto texts = SettingTexts(p.Value, meant, p.DataType, p.Factor);
        out.push_back(
            {Field(p.Name), texts.first, texts.second,
             ChangedTenfold(p.Value, meant) ? QStringLiteral("与当前值相差10倍以上") : QString()});
    }
    return out;
}

// Only opens the diff window. Nothing is sent to the relay.
void SettingsPage::ShowPendingChanges() {
    const auto rows = PendingChanges();
    const int zone = ShownZone();
    OpenDiff(QStringLiteral("下载前核对"), QStringLiteral("当前值"), QStringLiteral("新定值"), rows,
             QStringLiteral("第%1区有 %2 项定值的新定值与当前值不同，按“下载定值”后才下载：")
                 .arg(zone)
                 .arg(rows.size()),
             QStringLiteral("第%1区的新定值与当前值全部相同，没有要下载的修改。").arg(zone));
}

void SettingsPage::CompareWithZone(int zone) {
    SettingsCheck* check = engine_.Check();
    if (!check || !engine_.CurrentTemplate()) {
        prompter_.Inform(this, QStringLiteral("还没有连接上设备，无法读取第%1区定值。").arg(zone),
                         kFailTitle, MessageIcon::Exclamation);
        return;
    }
    // Remembers the zone being awaited. A second request replaces it, so an answer for the earlier
    // zone is ignored.
    compareZone_ = zone;
    check->RequestZone(zone);
    AddCheckLine(QStringLiteral("定值比较：正在读取第%1区定值，读到后显示比较结果。").arg(zone));
}

void SettingsPage::ZoneArrived(int zone, const ZoneValues& values, const QString& failure) {
    if (zone != compareZone_)
        return;
    // Resetting to -1 makes a repeated answer for the same zone ignored as well.
    compareZone_ = -1;
    if (!failure.isEmpty()) {
        AddCheckLine(QStringLiteral("定值比较未完成：") + failure);
        prompter_.Inform(this, failure, kFailTitle, MessageIcon::Exclamation);
        return;
    }
    const std::vector<SettingSide> shown = ShownSettings();
    std::vector<SettingSide> other;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SettingSide s = shown[i];
        auto it = values.find(static_cast<int>(i) + 1);
        // A point missing from the answer gets no value. With answers for points 1 and 3 out of
        // three settings, the second setting's other side is empty.
        s.value = it == values.end() ? std::nullopt : std::optional<float>(it->second);
        other.push_back(s);
    }
    const int first = ShownZone();
    const auto rows = CompareSettings(shown, other);
    AddCheckLine(QStringLiteral("定值比较：第%1区与第%2区有 %3 项定值不同。")
                     .arg(first)
                     .arg(zone)
                     .arg(rows.size()));
    OpenDiff(
        QStringLiteral("定值比较"), QStringLiteral("第%1区").arg(first),
        QStringLiteral("第%1区").arg(zone), rows,
        QStringLiteral("第%1区与第%2区有 %3 项定值不同：").arg(first).arg(zone).arg(rows.size()),
        QStringLiteral("第%1区与第%2区的定值全部相同。").arg(first).arg(zone));
}

void SettingsPage::CompareWithWorkbook(const QString& path) {
    std::vector<SettingSide> file;
    QString error;
    if (!ReadSettingsWorkbook(path, &file, &error)) {
        prompter_.Inform(this, error, kFailTitle, MessageIcon::Exclamation);
        return;
    }
    const QString name = QFileInfo(path).fileName();
    const int zone = ShownZone();
    // Unlike the zone comparison, this passes kWorkbookSlack to CompareSettings.
    const auto rows = CompareSettings(ShownSettings(), file, kWorkbookSlack);
    AddCheckLine(QStringLiteral("定值比较：第%1区与定值文件“%2”有 %3 项定值不同。")
                     .arg(zone)
                     .arg(name)
                     .arg(rows.size()));
    OpenDiff(QStringLiteral("定值比较"), QStringLiteral("第%1区（装置）").arg(zone),
             QStringLiteral("文件 %1").arg(name), rows,
             QStringLiteral("第%1区与定值文件“%2”有 %3 项定值不同：")
                 .arg(zone)
                 .arg(name)
                 .arg(rows.size()),
             QStringLiteral("第%1区与定值文件“%2”的定值全部相同。").arg(zone).arg(name));
}

void SettingsPage::OpenDiff(const QString& title, const QString& first, const QString& second,
                            const std::vector<SettingDifference>& rows, const QString& summary,
                            const QString& none) {
    // Only one diff window is kept. Closing the old one deletes it, because it deletes itself on
    // close.
    if (diffWindow_)
        diffWindow_->close();
    // The page is its parent, so the window is owned by the page and shows in front of it.
    diffWindow_ = new SettingsDiffWindow(title, first, second, rows, summary, none, this);
    diffWindow_->show();
    diffWindow_->raise();
}

} // namespace lanpanel::ui
