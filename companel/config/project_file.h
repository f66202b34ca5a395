#pragma once
// Project files (".prj"): the byte image of the setting table followed by that of the
// parameter table, descriptions and live values alike, with no header or checksum. They keep a
// relay's settings and parameters on disk so they can be loaded and downloaded again later.

#include "companel/config/point_tables.h"

#include <QByteArray>
#include <QString>

namespace companel {

constexpr std::size_t kProjectFileSize = kSettingImageSize + kParameterImageSize; // 144524
constexpr std::size_t kProjectParameterOffset = kSettingImageSize;                // 137988

// The folder project files live in by default ("项目存档" under AppDir) and the name proposed.
QString ProjectFolder();
QString ProposedProjectPath();

// The 144524-byte image of the two tables.
QByteArray ProjectImage(const SettingTable& settings, const ParameterTable& parameters);

// Takes the tables from an image of at least 144524 bytes (more are ignored). A short image, or
// one whose counts would reach past the tables' arrays, is refused with the reason in `error`
// and leaves both tables as they were.
bool ReadProjectImage(const QByteArray& image, SettingTable& settings, ParameterTable& parameters,
                      QString* error);

// Reads a project file into the tables; on any failure both tables stay unchanged and `error`
// says what, where and why.
bool LoadProjectFile(const QString& path, SettingTable& settings, ParameterTable& parameters,
                     QString* error);

// Writes the image, replacing the file only once the whole image is on disk (the folder is
// created when missing). On failure `error` says what, where and why; an existing file stays.
bool SaveProjectFile(const QString& path, const SettingTable& settings,
                     const ParameterTable& parameters, QString* error);

} // namespace companel
