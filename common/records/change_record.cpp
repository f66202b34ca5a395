/*
 * Keeps one relay's change record: Append adds the caller's rows to a hold kept in memory, writes
 * every held row in one block, and clears the hold only once the bytes are synced to disk.
 * ChangeRecordHeader and ChangeRowFields fix the column order that writing uses and
 * ReadChangeRecord checks. ReadChangeRecord compares a file's first line against the header before
 * returning the later rows split into fields.
 */
#include "common/records/change_record.h"

#include "common/records/csv_row.h"

#include <QFile>
#include <QFileInfo>

namespace records {

ChangeRecord::ChangeRecord(QString path) : path_(std::move(path)) {}

bool ChangeRecord::Append(const std::vector<ChangeRow>& rows, QString* error) {
    // Rows join the hold before the file is touched, so on each failure below they stay held, in
    // arrival order, for the next Append or Retry.
    held_.insert(held_.end(), rows.begin(), rows.end());
    // With nothing held, as for a Retry after a success, the file is not opened at all.
    if (held_.empty())
        return true;

    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error) {
            *error =
                QStringLiteral("无法打开修改记录文件“%1”：%2，%3 行修改记录暂存，下次保存时再写。")
                    .arg(QFileInfo(path_).fileName(), file.errorString())
                    .arg(held_.size());
        }
        return false;
    }
    const qint64 old_size = file.size();
    QByteArray bytes;
    // A new or emptied file first gets the byte-order mark and the header row.
    if (old_size == 0) {
        bytes += CsvBom();
        bytes += CsvRow(ChangeRecordHeader());
    }
    for (const ChangeRow& row : held_)
        bytes += CsvRow(ChangeRowFields(row));

    // A short write counts as a failure, and the hold is kept unless both the write and the sync
    // succeed.
    const bool written = file.write(bytes) == bytes.size() && SyncToDisk(file);
    if (!written) {
        const QString reason = file.errorString();
        // Cut a half-written tail away so the next append starts on a fresh line.
        file.resize(old_size);
        file.close();
        if (error) {
            *error =
                QStringLiteral("写修改记录文件“%1”失败：%2，%3 行修改记录暂存，下次保存时再写。")
                    .arg(QFileInfo(path_).fileName(), reason)
                    .arg(held_.size());
        }
        return false;
    }
    file.close();
    held_.clear();
    return true;
}

QStringList ChangeRecordHeader() {
    return {QStringLiteral("日期时间"), QStringLiteral("程序"),    QStringLiteral("装置型号"),
            QStringLiteral("版本"),     QStringLiteral("地址"),    QStringLiteral("序列号"),
            QStringLiteral("定值区"),   QStringLiteral("名称"),    QStringLiteral("原值"),
            QStringLiteral("新值"),     QStringLiteral("回读结果")};
}

QStringList ChangeRowFields(const ChangeRow& row) {
    return {row.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            row.program,
            row.relay.model,
            row.relay.version,
            row.relay.address,
            row.relay.serial,
            row.zone,
            row.name,
            row.old_value,
            row.new_value,
            row.readback};
}

QString ChangeRecordFileName(const RelayIdentity& relay) {
    return SafeFileName(QStringLiteral("定值修改记录_%1_%2.csv").arg(relay.model, relay.address));
}

bool ReadChangeRecord(const QString& path, std::vector<QStringList>* rows, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法打开修改记录文件“%1”。").arg(path);
        return false;
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith(CsvBom()))
        bytes.remove(0, CsvBom().size());
    // The final CR LF leaves an empty last element, which the loop skips; an empty file gives one
    // empty line, which fails the header comparison.
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (lines.isEmpty() || SplitCsvLine(lines.first()) != ChangeRecordHeader()) {
        if (error)
            *error = QStringLiteral("“%1”不是修改记录文件。").arg(path);
        return false;
    }
    rows->clear();
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        rows->push_back(SplitCsvLine(lines[i]));
    }
    return true;
}

} // namespace records
