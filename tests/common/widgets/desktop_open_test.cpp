// Opening the help document and the data folder: the path the opener receives, the fallback
// when an opener is missing, and the messages when nothing can open it. Under LANG=C a real
// child process stands in for the desktop's opener, so no viewer starts.

#include "common/support/appdir.h"
#include "common/widgets/desktop_open.h"
#include "tests/companel/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using widgets::LaunchResult;

struct Call {
    QString program;
    QStringList arguments;
};

// Answers each opener by its program name; records every call.
widgets::Launcher FakeLauncher(std::vector<Call>& calls, std::map<QString, LaunchResult> answers) {
    return [&calls, answers](const QString& program, const QStringList& arguments,
                             std::function<void(LaunchResult)> done) {
        calls.push_back({program, arguments});
        const auto it = answers.find(program);
        done(it == answers.end() ? LaunchResult::NotStarted : it->second);
    };
}

class DesktopOpen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        app_ = root_.filePath(QStringLiteral("网口面板"));
        ASSERT_TRUE(QDir().mkpath(app_ + QStringLiteral("/帮助文件")));
        QFile help(app_ + QStringLiteral("/帮助文件/help.pdf"));
        ASSERT_TRUE(help.open(QIODevice::WriteOnly));
        help.write("%PDF-1.4\n");
        before_ = QDir::currentPath();
        support::SetAppDir(app_);
    }
    void TearDown() override { QDir::setCurrent(before_); }

    QTemporaryDir root_;
    QString app_;
    QString before_;
};

TEST_F(DesktopOpen, HelpGoesToTheFirstOpenerThereIsAsAPlainPath) {
    std::vector<Call> calls;
    QStringList told;
    widgets::OpenWithDesktop(widgets::HelpDocumentPath(), QStringLiteral("帮助文件"),
                             FakeLauncher(calls, {{QStringLiteral("gio"), LaunchResult::Opened}}),
                             [&](const QString& m) { told << m; });
    ASSERT_EQ(calls.size(), 2u); // xdg-open missing, then gio
    EXPECT_EQ(calls[0].program, QStringLiteral("xdg-open"));
    EXPECT_EQ(calls[1].program, QStringLiteral("gio"));
    const QString expected = app_ + QStringLiteral("/帮助文件/help.pdf");
    EXPECT_EQ(calls[0].arguments, QStringList{expected});
    EXPECT_EQ(calls[1].arguments, (QStringList{QStringLiteral("open"), expected}));
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(DesktopOpen, SaysInChineseWhyNothingOpened) {
    const struct {
        const char* name;
        QString path;
        std::map<QString, LaunchResult> answers;
        QString says;
    } cases[] = {
        {"missing file",
         app_ + QStringLiteral("/帮助文件/gone.pdf"),
         {},
         QStringLiteral("找不到帮助文件")},
        {"no opener", widgets::HelpDocumentPath(), {}, QStringLiteral("没有打开文件的程序")},
        {"opener refused",
         widgets::HelpDocumentPath(),
         {{QStringLiteral("xdg-open"), LaunchResult::Failed}},
         QStringLiteral("无法打开帮助文件")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Call> calls;
        QStringList told;
        widgets::OpenWithDesktop(c.path, QStringLiteral("帮助文件"), FakeLauncher(calls, c.answers),
                                 [&](const QString& m) { told << m; });
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains(c.says)) << told[0].toStdString();
        // the engineer learns where the file is (or should be)
        EXPECT_TRUE(told[0].contains(QDir::toNativeSeparators(c.path))) << told[0].toStdString();
    }
}

// The system launcher, under a locale that is not UTF-8, with an "xdg-open" of our own first on
// PATH: it must receive the name's bytes as they are on disk, so that it finds the file.
TEST_F(DesktopOpen, RealOpenerFindsTheChineseFolderUnderCLocale) {
    const QString bin = root_.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString seen = root_.filePath(QStringLiteral("seen"));
    QFile script(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$SEEN\"\ntest -e \"$1\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QByteArray oldPath = qgetenv("PATH"), oldLang = qgetenv("LANG"),
                     oldAll = qgetenv("LC_ALL");
    qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);
    qputenv("LANG", "C");
    qputenv("LC_ALL", "C");
    qputenv("SEEN", QFile::encodeName(seen));

    for (const QString& path : {widgets::HelpDocumentPath(), support::AppDir()}) {
        SCOPED_TRACE(path.toStdString());
        QFile::remove(seen);
        bool answered = false;
        LaunchResult result = LaunchResult::NotStarted;
        widgets::SystemLauncher()(QStringLiteral("xdg-open"), {path}, [&](LaunchResult r) {
            answered = true;
            result = r;
        });
        ASSERT_TRUE(companel::test::WaitUntil([&] {
            QCoreApplication::processEvents();
            return answered;
        }));
        EXPECT_EQ(result, LaunchResult::Opened); // the script found the path
        QFile got(seen);
        ASSERT_TRUE(got.open(QIODevice::ReadOnly));
        EXPECT_EQ(got.readAll(), path.toUtf8());
    }

    // a program that is not there is reported as such, so the next opener is tried
    bool answered = false;
    LaunchResult result = LaunchResult::Opened;
    widgets::SystemLauncher()(QStringLiteral("no-such-opener-here"), {}, [&](LaunchResult r) {
        answered = true;
        result = r;
    });
    ASSERT_TRUE(companel::test::WaitUntil([&] {
        QCoreApplication::processEvents();
        return answered;
    }));
    EXPECT_EQ(result, LaunchResult::NotStarted);

    qputenv("PATH", oldPath);
    oldLang.isNull() ? qunsetenv("LANG") : qputenv("LANG", oldLang);
    oldAll.isNull() ? qunsetenv("LC_ALL") : qputenv("LC_ALL", oldAll);
    qunsetenv("SEEN");
}

} // namespace
