#include "common/support/appdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(AppDir, JoinsEitherSeparatorAndBecomesCurrent) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    support::SetAppDir(dir.path() + "/");
    EXPECT_EQ(support::AppDir(), QDir::cleanPath(dir.path()));
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(support::AppPath(QStringLiteral("\\配置文件\\VKD2950.ini")),
              support::AppDir() + QStringLiteral("/配置文件/VKD2950.ini"));
    const QString folder = support::AppPath(QStringLiteral("运行记录"));
    EXPECT_TRUE(support::EnsureFolder(folder));
    EXPECT_TRUE(QDir(folder).exists());
}

namespace {
void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

// A portable copy writes beside itself; an installed one (marker present) works in the user's
// folder, which gets the shipped files it lacks, keeps the user's edits and follows the shipped
// help document.
TEST(AppDir, InstalledProgramWorksInTheUsersFolder) {
    QTemporaryDir program, home;
    ASSERT_TRUE(program.isValid() && home.isValid());
    const QString prog = program.path(), root = home.path() + "/relaytools";
    Write(prog + "/companel", "binary");
    Write(prog + "/配置文件/VKD2950.ini", "shipped table");
    Write(prog + "/帮助文件/help.pdf", "guide v1");

    EXPECT_EQ(support::ChooseAppDir(prog, "companel", root), prog);
    EXPECT_FALSE(QFileInfo::exists(root));

    Write(prog + "/" + support::kPerUserMarker, "");
    const QString user = support::ChooseAppDir(prog, "companel", root);
    EXPECT_EQ(user, root + "/companel");
    EXPECT_EQ(Read(user + "/配置文件/VKD2950.ini"), "shipped table");
    EXPECT_EQ(Read(user + "/帮助文件/help.pdf"), "guide v1");
    EXPECT_FALSE(QFileInfo::exists(user + "/companel"));
    EXPECT_FALSE(QFileInfo::exists(user + "/" + support::kPerUserMarker));

    // The user edits the table; an update ships a new table, a new template and a new guide.
    Write(user + "/配置文件/VKD2950.ini", "user's table");
    Write(prog + "/配置文件/VKD2950.ini", "shipped table v2");
    Write(prog + "/模板文件/PQ4821.xml", "template");
    Write(prog + "/帮助文件/help.pdf", "guide v2, longer");
    EXPECT_EQ(support::ChooseAppDir(prog, "companel", root), user);
    EXPECT_EQ(Read(user + "/配置文件/VKD2950.ini"), "user's table");
    EXPECT_EQ(Read(user + "/模板文件/PQ4821.xml"), "template");
    EXPECT_EQ(Read(user + "/帮助文件/help.pdf"), "guide v2, longer");

    // A user folder that cannot be made leaves the program folder in charge.
    Write(home.path() + "/blocked", "a file, not a folder");
    EXPECT_EQ(support::ChooseAppDir(prog, "companel", home.path() + "/blocked"), prog);
}
