#pragma once
// Reads back a settings workbook that 另存为xls文档 wrote (sheet 保护定值: 序号, 名称, 数值, 量纲),
// through the project's own workbook reader, which refuses damaged files with a reason.

#include "lanpanel/engine/settings_check.h"

#include <QString>
#include <vector>

namespace lanpanel::ui {

// The slack of a value read from the workbook: it holds values with three decimals.
constexpr float kWorkbookSlack = 0.0006f;

// The settings of the workbook at `path`, placed by their 序号 (entry 1 at index 0; places the
// file does not fill have no value). False with a Chinese reason when the file cannot be read
// or is not a settings workbook.
bool ReadSettingsWorkbook(const QString& path, std::vector<SettingSide>* settings, QString* error);

} // namespace lanpanel::ui
