/*
 * Gives every command its shared plumbing: messages in the locale's language, option parsing into
 * a Parsed, help text, results on stdout and messages on stderr, the write confirmation, CSV or
 * JSON tables and the program folder lookup. Parse fills a Parsed from the words after the
 * command. Handlers then read it through Has, Value and Number, and ConfirmWrite and ProgramDir
 * read it as well. Each T call reads the environment again.
 */
#include "cli.h"

#include "common/records/csv_row.h"
#include "common/support/appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace relayctl {

bool Chinese() {
    // Only the first variable that is set decides. LC_ALL=C with LANG=zh_CN gives English, because
    // LC_ALL is non-empty and does not start with "zh".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray v = qgetenv(name);
        if (!v.isEmpty())
            return v.startsWith("zh");
    }
    return false;
}

QString T(const char* zh, const char* en) {
    return QString::fromUtf8(Chinese() ? zh : en);
}

// An absent option leaves *out untouched and returns true, so the caller must preset its default.
// Surrounding spaces are allowed, but "12abc" fails, and so does 300 when hi is 255.
bool Parsed::Number(const QString& name, int lo, int hi, int* out) const {
    if (!values.contains(name))
        return true;
    bool ok = false;
    const int v = values.value(name).trimmed().toInt(&ok);
    if (!ok || v < lo || v > hi) {
        Message(T("--%1 须为 %2..%3 之间的整数：%4", "--%1 must be a whole number in %2..%3: %4")
                    .arg(name)
                    .arg(lo)
                    .arg(hi)
                    .arg(values.value(name)));
        return false;
    }
    *out = v;
    return true;
}

namespace {

const Option* Find(const Command& command, const QString& name) {
    for (const Option& o : command.options)
        if (o.name == name)
            return &o;
    return nullptr;
}

} // namespace

bool Parse(const Command& command, const QStringList& argv, Parsed* out) {
    for (int i = 0; i < argv.size(); ++i) {
        const QString& a = argv[i];
        // A bare "--" and every word without a leading "--" (including "-y") are kept as
        // positionals. Words after a "--" are still read as options.
        if (!a.startsWith(QLatin1String("--")) || a == QLatin1String("--")) {
            out->args << a;
            continue;
        }
        QString name = a.mid(2);
        QString value;
        bool inlineValue = false;
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        // Every command accepts --help without looking it up in its options. A value given as
        // --help=x is dropped.
        if (name == QLatin1String("help")) {
            out->flags.insert(name);
            continue;
        }
        const Option* o = Find(command, name);
        if (!o) {
            Message(T("未知选项 --%1（见 relayctl %2 --help）",
                      "unknown option --%1 (see relayctl %2 --help)")
                        .arg(name, command.words));
            return false;
        }
        if (o->valueName.isEmpty()) {
            if (inlineValue) {
                Message(T("--%1 不带值", "--%1 takes no value").arg(name));
                return false;
            }
            out->flags.insert(name);
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= argv.size()) {
                Message(T("--%1 缺少值", "--%1 needs a value").arg(name));
                return false;
            }
            // The next word is taken as the value even when it starts with "--", so "--dir --json"
            // sets dir to "--json".
            value = argv[++i];
        }
        // A repeated option keeps its last value.
        out->values.insert(name, value);
    }
    // With --help the argument count is not checked, so help still prints when the arguments are
    // missing.
    if (out->flags.contains(QStringLiteral("help")))
        return true;
    if (out->args.size() < command.minArgs || out->args.size() > command.maxArgs) {
        Message(T("用法：relayctl %1 %2（见 --help）", "usage: relayctl %1 %2 (see --help)")
                    .arg(command.words, command.synopsis));
        return false;
    }
    return true;
}

QString HelpText(const Command& command) {
    // trimmed drops the trailing newlines, and the trailing space when the synopsis is empty. The
    // blank line is then added back.
    QString text = T("用法：relayctl %1 [选项] %2\n\n", "usage: relayctl %1 [options] %2\n\n")
                       .arg(command.words, command.synopsis)
                       .trimmed() +
                   QStringLiteral("\n\n") + T(command.zh, command.en) + QStringLiteral("\n\n");
    text += T("选项：\n", "options:\n");
    for (const Option& o : command.options) {
        QString left = QStringLiteral("  --") + o.name;
        if (!o.valueName.isEmpty())
            left += QLatin1Char(' ') + o.valueName;
        // Option names are padded to 24 characters but never cut, so a longer name pushes its
        // description to the right.
        text += left.leftJustified(24) + QLatin1Char(' ') + T(o.zh, o.en) + QLatin1Char('\n');
    }
    text += QStringLiteral("  --help").leftJustified(24) + QLatin1Char(' ') +
            T("显示本说明", "show this help") + QLatin1Char('\n');
    text += T("\n退出码：0 成功，1 有差异或被拒绝，2 用法错误，3 通讯失败。\n",
              "\nexit codes: 0 ok, 1 difference or refusal, 2 usage, 3 link failure.\n");
    return text;
}

void Print(const QString& line) {
    std::cout << line.toStdString() << '\n' << std::flush;
}

void Message(const QString& line) {
    std::cerr << line.toStdString() << std::endl;
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void Progress(const QString& line) {
    if (StderrIsTerminal())
        Message(line);
}

bool ConfirmWrite(const Parsed& options, const QString& question) {
    if (options.Has(QStringLiteral("yes")))
        return true;
    // With stdin piped and no --yes, the question goes to stderr and the write is refused rather
    // than read from the pipe.
    if (::isatty(STDIN_FILENO) != 1) {
        Message(question);
        Message(T("拒绝写入：没有 --yes，也没有终端可以询问。",
                  "refused: no --yes and no terminal to ask on."));
        return false;
    }
    std::cerr << question.toStdString() << '\n'
              << T("写入装置吗？[y/N] ", "write to the relay? [y/N] ").toStdString() << std::flush;
    std::string answer;
    // End of input counts as no. The answer is compared exactly, so " y" or "y " is also no.
    if (!std::getline(std::cin, answer))
        return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "是";
}

QString CsvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& f : fields)
        quoted << records::CsvField(f);
    return quoted.join(QLatin1Char(','));
}

const Option kJsonOption{QStringLiteral("json"), QString(), "以 JSON 输出", "print JSON"};
const Option kYesOption{QStringLiteral("yes"), QString(), "不询问，直接写入装置",
                        "write to the relay without asking"};

std::vector<Option> With(std::vector<Option> options, std::initializer_list<Option> more) {
    options.insert(options.end(), more);
    return options;
}

void PrintRows(const QStringList& header, const std::vector<QStringList>& rows, bool json) {
    if (json) {
        QJsonArray array;
        for (const QStringList& r : rows) {
            QJsonObject o;
            // Only the columns present in both the header and the row are written. A repeated
            // header name keeps the later cell.
            for (int c = 0; c < header.size() && c < r.size(); ++c)
                o.insert(header[c], r[c]);
            array.append(o);
        }
        PrintJson(array);
        return;
    }
    Print(CsvLine(header));
    for (const QStringList& r : rows)
        Print(CsvLine(r));
}

void PrintJson(const QJsonValue& value) {
    // A value that is not an array is written as an object, so a scalar prints as an empty object.
    const QJsonDocument doc =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    std::cout << doc.toJson(QJsonDocument::Indented).toStdString() << std::flush;
}

QString ProgramDir(const Parsed& options, const QString& program) {
    return ProgramDir(options.Value(QStringLiteral("dir")), program);
}

QString ProgramDir(const QString& given, const QString& program) {
    QString dir = given;
    // Order of search: --dir, then the build tree's app/<program>, then the installed copy through
    // ChooseAppDir, then the current directory.
    if (dir.isEmpty()) {
        const QString bin = QCoreApplication::applicationDirPath();
        // The build tree lays each program out in app/<program>; an install in
        // lib/relaytools/<program>, whose per-user copy ChooseAppDir picks.
        const QString built = QDir::cleanPath(bin + QStringLiteral("/../app/") + program);
        const QString installed =
            QDir::cleanPath(bin + QStringLiteral("/../lib/relaytools/") + program);
        if (QFileInfo::exists(built))
            dir = built;
        else if (QFileInfo::exists(installed))
            dir = support::ChooseAppDir(
                installed, program,
                QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                    QStringLiteral("/relaytools"));
        else
            dir = QDir::currentPath();
    }
    // A relative --dir is resolved against the current directory. The result becomes the AppDir
    // for every later lookup.
    dir = QDir(dir).absolutePath();
    support::SetAppDir(dir);
    return dir;
}

} // namespace relayctl
