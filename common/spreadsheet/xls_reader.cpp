// Reading a legacy workbook with libfreexl into the value model of xls_workbook.h.
// Before libfreexl sees a file, CheckWorkbookFile (xls_check.cpp) walks its container and
// records, so that a damaged or crafted file is refused by us instead of being trusted.

#include "xls_check.h"
#include "xls_workbook.h"

#include <QFile>
#include <QFileInfo>
#include <freexl.h>

namespace xls {
namespace {

// Every libfreexl result code named in words the user reads; a code this list does not know
// still says what it is.
QString FreexlMessage(int code) {
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("文件不存在或不可读");
    case FREEXL_NULL_HANDLE:
    case FREEXL_INVALID_HANDLE:
    case FREEXL_NULL_ARGUMENT:
    case FREEXL_INVALID_INFO_ARG:
        return QStringLiteral("读取程序内部错误（句柄或参数无效）");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("内存不足");
    case FREEXL_UNSUPPORTED_CHARSET:
        return QStringLiteral("文本使用了不支持的字符集");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
        return QStringLiteral("不是 Excel 97-2003 工作簿（复合文件头无效）");
    case FREEXL_CFBF_READ_ERROR:
        return QStringLiteral("读取复合文件出错");
    case FREEXL_CFBF_SEEK_ERROR:
        return QStringLiteral("复合文件定位出错");
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
        return QStringLiteral("复合文件的扇区大小无效");
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
        return QStringLiteral("复合文件的扇区链为空");
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
        return QStringLiteral("复合文件的扇区分配表项无效");
    case FREEXL_BIFF_INVALID_BOF:
        return QStringLiteral("工作簿流的 BOF 记录无效");
    case FREEXL_BIFF_INVALID_SST:
        return QStringLiteral("共享字符串表无效");
    case FREEXL_BIFF_ILLEGAL_SST_INDEX:
        return QStringLiteral("共享字符串序号超出范围");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("文件中没有 Excel 工作簿流");
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
        return QStringLiteral("工作表序号超出范围");
    case FREEXL_BIFF_UNSELECTED_SHEET:
        return QStringLiteral("没有选定工作表");
    case FREEXL_INVALID_CHARACTER:
        return QStringLiteral("文本中有无效字符");
    case FREEXL_ILLEGAL_CELL_ROW_COL:
        return QStringLiteral("单元格的行或列超出范围");
    case FREEXL_ILLEGAL_RK_VALUE: // also FREEXL_ILLEGAL_MULRK_VALUE
        return QStringLiteral("数字单元格（RK）的值无效");
    case FREEXL_INVALID_MINI_STREAM:
        return QStringLiteral("复合文件的小流无效");
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
        return QStringLiteral("复合文件的小流分配表项无效");
    case FREEXL_CRAFTED_FILE:
        return QStringLiteral("工作簿已损坏或被人为改造");
    default:
        return QStringLiteral("读取工作簿出错（错误代码 %1）").arg(code);
    }
}

// Parses "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS" as libfreexl writes them.
bool ParseDateText(const QString& text, CellKind kind, double& serial) {
    const QByteArray t = text.toLatin1();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (kind == CellKind::Date) {
        if (std::sscanf(t.constData(), "%d-%d-%d", &y, &mo, &d) != 3)
            return false;
        serial = SerialFromDate(y, mo, d);
    } else if (kind == CellKind::DateTime) {
        if (std::sscanf(t.constData(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
            return false;
        serial = SerialFromDate(y, mo, d) + (h * 3600 + mi * 60 + s) / 86400.0;
    } else {
        if (std::sscanf(t.constData(), "%d:%d:%d", &h, &mi, &s) != 3)
            return false;
        serial = (h * 3600 + mi * 60 + s) / 86400.0;
    }
    return serial > 0.0 || kind == CellKind::Time;
}

class Handle {
public:
    ~Handle() {
        if (handle_)
            freexl_close(handle_);
    }
    const void** out() { return &handle_; }
    const void* get() const { return handle_; }

private:
    const void* handle_ = nullptr;
};

} // namespace

bool ReadWorkbook(const QString& path, Workbook& book, QString& error) {
    book = Workbook();
    try {
        if (!QFileInfo::exists(path)) {
            error = QStringLiteral("工作簿 %1 不存在\n").arg(path);
            return false;
        }
        QString problem;
        if (!CheckWorkbookFile(path, problem)) {
            error = QStringLiteral("无法读取工作簿 %1：%2\n").arg(path, problem);
            return false;
        }
        Handle handle;
        const QByteArray name = QFile::encodeName(path);
        int rc = freexl_open(name.constData(), handle.out());
        if (rc != FREEXL_OK) {
            error = QStringLiteral("无法读取工作簿 %1：%2\n").arg(path, FreexlMessage(rc));
            return false;
        }
        unsigned int info = 0;
        if (freexl_get_info(handle.get(), FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
            info == FREEXL_BIFF_OBFUSCATED) {
            error = QStringLiteral("无法读取工作簿 %1：工作簿有密码保护\n").arg(path);
            return false;
        }
        unsigned int sheetCount = 0;
        rc = freexl_get_info(handle.get(), FREEXL_BIFF_SHEET_COUNT, &sheetCount);
        if (rc != FREEXL_OK) {
            error = QStringLiteral("无法读取工作簿 %1：%2\n").arg(path, FreexlMessage(rc));
            return false;
        }
        for (unsigned int i = 0; i < sheetCount && i < 65536; ++i) {
            const auto index = static_cast<unsigned short>(i);
            Sheet sheet;
            const char* sheetName = nullptr;
            rc = freexl_get_worksheet_name(handle.get(), index, &sheetName);
            if (rc == FREEXL_OK)
                rc = freexl_select_active_worksheet(handle.get(), index);
            unsigned int rows = 0;
            unsigned short columns = 0;
            if (rc == FREEXL_OK)
                rc = freexl_worksheet_dimensions(handle.get(), &rows, &columns);
            if (rc != FREEXL_OK) {
                error = QStringLiteral("无法读取工作簿 %1：%2\n").arg(path, FreexlMessage(rc));
                return false;
            }
            if (rows > kMaxRows || columns > kMaxColumns) {
                error = QStringLiteral("无法读取工作簿 %1：第 %2 个工作表超出 Excel 工作表的大小\n")
                            .arg(path)
                            .arg(i + 1);
                return false;
            }
            sheet.name = QString::fromUtf8(sheetName ? sheetName : "");
            sheet.rowCount = rows;
            sheet.columnCount = columns;
            for (unsigned int r = 0; r < rows; ++r) {
                for (unsigned short c = 0; c < columns; ++c) {
                    FreeXL_CellValue value;
                    rc = freexl_get_cell_value(handle.get(), r, c, &value);
                    if (rc != FREEXL_OK) {
                        error =
                            QStringLiteral("无法读取工作簿 %1：%2\n").arg(path, FreexlMessage(rc));
                        return false;
                    }
                    Cell cell;
                    cell.row = r;
                    cell.column = c;
                    switch (value.type) {
                    case FREEXL_CELL_INT:
                        cell.kind = CellKind::Number;
                        cell.number = value.value.int_value;
                        break;
                    case FREEXL_CELL_DOUBLE:
                        cell.kind = CellKind::Number;
                        cell.number = value.value.double_value;
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                        cell.kind = CellKind::Text;
                        cell.text =
                            QString::fromUtf8(value.value.text_value ? value.value.text_value : "");
                        if (cell.text.isEmpty())
                            continue;
                        break;
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME: {
                        cell.kind = value.type == FREEXL_CELL_DATE       ? CellKind::Date
                                    : value.type == FREEXL_CELL_DATETIME ? CellKind::DateTime
                                                                         : CellKind::Time;
                        cell.text =
                            QString::fromUtf8(value.value.text_value ? value.value.text_value : "");
                        if (!ParseDateText(cell.text, cell.kind, cell.number))
                            cell.kind = CellKind::Text; // keep what was shown
                        if (cell.kind == CellKind::Text && cell.text.isEmpty())
                            continue;
                        break;
                    }
                    default:
                        continue; // empty cell
                    }
                    sheet.cells.push_back(std::move(cell));
                }
            }
            book.sheets.push_back(std::move(sheet));
        }
        return true;
    } catch (...) {
        book = Workbook();
        error = QStringLiteral("无法读取工作簿 %1：内存不足\n").arg(path);
        return false;
    }
}

} // namespace xls
