#pragma once
// The change record: one CSV file per relay to which every settings or parameter download
// appends a row per changed value, so who changed what, when, and whether the relay took it
// can be looked up later. Same file conventions as recordings (see sample.h): UTF-8 with a
// byte-order mark, CR LF, header row
//
//   日期时间,程序,装置型号,版本,地址,序列号,定值区,名称,原值,新值,回读结果
//
// Rows are never lost to a failed write: rows that could not be written are held and written,
// in order, before the rows of the next Append (or by Retry). A write that fails half way is
// cut back so the file never ends in a partial row.

#include <QDateTime>
#include <QString>

#include <vector>

namespace records {

struct RelayIdentity {
    QString model;   // model name as read from the relay
    QString version; // program version as read from the relay
    QString address; // communication address or IP address
    QString serial;  // hardware ID or series number, empty when not known
};

struct ChangeRow {
    QDateTime when;  // local time of the download
    QString program; // "companel" or "lanpanel"
    RelayIdentity relay;
    QString zone; // settings zone, empty where the relay has none
    QString name;
    QString old_value;
    QString new_value;
    QString readback; // outcome of the read-back check for this value
};

class ChangeRecord {
public:
    explicit ChangeRecord(QString path);

    const QString& path() const { return path_; }

    // Appends the held rows, then `rows`, each write flushed to the disk before returning.
    // Returns false with a Chinese message in `error` when the file could not be written; all
    // rows not written stay held.
    bool Append(const std::vector<ChangeRow>& rows, QString* error);

    // Writes only the held rows (e.g. before the program closes).
    bool Retry(QString* error) { return Append({}, error); }

    int HeldRows() const { return static_cast<int>(held_.size()); }

private:
    QString path_;
    std::vector<ChangeRow> held_;
};

// The header row's fields, in file order.
QStringList ChangeRecordHeader();

// A row's fields in file order ("yyyy-MM-dd HH:mm:ss" for the time).
QStringList ChangeRowFields(const ChangeRow& row);

// The file name for a relay, "定值修改记录_<model>_<address>.csv", with characters that may
// not stand in a file name (\ / : * ? " < > | and control characters) replaced by '_'.
QString ChangeRecordFileName(const RelayIdentity& relay);

// Reads a change record back (all rows after the header) for comparison and tests. Returns
// false with a Chinese message when the file cannot be read or is not a change record.
bool ReadChangeRecord(const QString& path, std::vector<QStringList>* rows, QString* error);

} // namespace records
