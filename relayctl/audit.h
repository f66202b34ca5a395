#pragma once
// relayctl audit: a line-up of relays of both families visited one after the other, each
// compared with the settings file it must hold, and the outcome kept in one workbook and one
// PDF for the handover.

#include "cli.h"
#include "lineup.h"

#include <QCoreApplication>
#include <memory>

namespace relayctl {

// One row of the audit report.
struct AuditRow {
    QString relay, family, target, model, version;
    QString outcome; // 一致 / 不同 / 无法连接 / 文件错误 / 已下载 / 下载后仍不同
    QString setting, relayValue, fileValue, readBack;
};

QStringList AuditHeader();
QStringList AuditCells(const AuditRow& row);

// The PDF of the report (QtGui's writer; nothing else of relayctl needs a GUI library).
bool WriteAuditPdf(const QString& path, const QString& title, const std::vector<AuditRow>& rows,
                   QString* error);
// The application object: one that can draw text when the command writes a PDF.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, bool drawing);

std::vector<Command> AuditCommands();

} // namespace relayctl
