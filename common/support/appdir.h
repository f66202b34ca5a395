#pragma once
// AppDir: the folder of the running program, without a trailing separator. Every file path of
// either program is formed from it.

#include <QString>

namespace support {

// Takes the folder of the program file (or, for an installed program, the user's own folder, see
// ChooseAppDir), makes it the current folder and remembers it. Does nothing when AppDir has
// already been set.
void InitAppDir();

// A program folder holding a file of this name was installed where users cannot write (a system
// package). Without it the program folder is AppDir, as in a portable copy or the build tree.
inline constexpr char kPerUserMarker[] = "per-user-data";

// The folder AppDir should be for the program `programName` in `programDir`: `programDir` itself,
// or, when it holds the marker, `userDataRoot`/`programName`. That folder receives every file of
// the program folder it lacks (configuration, templates, samples), so the user's own edits stay
// and files new in an update appear; the help folder "帮助文件" follows the installed copy.
// Falls back to `programDir` when the user's folder cannot be made.
QString ChooseAppDir(const QString& programDir, const QString& programName,
                     const QString& userDataRoot);
// Sets AppDir explicitly (tests, tools) and makes it the current folder.
void SetAppDir(const QString& dir);
QString AppDir();

// AppDir joined with a relative path written either way ("\配置文件\VKD2950.ini" or
// "配置文件/VKD2950.ini").
QString AppPath(const QString& relative);

// Creates `folder` (and its parents) when missing. Returns true when it exists afterwards.
bool EnsureFolder(const QString& folder);

} // namespace support
