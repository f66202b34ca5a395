#pragma once
// What every relayctl command shares: its options, its words (Chinese or English by locale),
// its exit codes and the three streams (results on stdout, messages on stderr, progress on
// stderr only when someone is watching it).

#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace relayctl {

enum Exit {
    kOk = 0,
    kDiffers = 1, // a difference, a setting the relay did not keep, or a refusal
    kUsage = 2,
    kLinkFailure = 3,
};

// Chinese when LC_ALL, LC_MESSAGES or LANG (the first one set) starts with "zh".
bool Chinese();
QString T(const char* zh, const char* en);

struct Option {
    QString name;      // without the dashes
    QString valueName; // empty: a flag
    const char* zh;
    const char* en;
};

struct Parsed {
    QStringList args;
    QMap<QString, QString> values;
    QSet<QString> flags;
    bool Has(const QString& name) const { return flags.contains(name) || values.contains(name); }
    QString Value(const QString& name, const QString& fallback = QString()) const {
        return values.value(name, fallback);
    }
    // The option as a whole number in [lo, hi]; false (and a usage message) otherwise.
    bool Number(const QString& name, int lo, int hi, int* out) const;
};

struct Command;
using Handler = std::function<int(const Command&, const Parsed&)>;

struct Command {
    QString words;    // "vkd settings put"
    QString synopsis; // the positional part: "FILE"
    const char* zh;
    const char* en;
    std::vector<Option> options;
    int minArgs = 0;
    int maxArgs = 0;
    bool writes = false; // writes to a relay: --yes or a question on the terminal
    Handler run;
};

// Parses `argv` (after the command words) for `command`; prints the reason and returns false
// on a usage error.
bool Parse(const Command& command, const QStringList& argv, Parsed* out);
QString HelpText(const Command& command);

// Results go to stdout, one line each; messages and progress to stderr.
void Print(const QString& line);
void Message(const QString& line);
// Shown only when stderr is a terminal, so scripts and logs get results alone.
void Progress(const QString& line);
bool StderrIsTerminal();

// A write the user did not pass --yes for: asked on the terminal, refused without one.
bool ConfirmWrite(const Parsed& options, const QString& question);

// A table on stdout: CSV with its header, or a JSON array of objects keyed by the header.
void PrintRows(const QStringList& header, const std::vector<QStringList>& rows, bool json);

// Options every family shares.
extern const Option kJsonOption;
extern const Option kYesOption;
std::vector<Option> With(std::vector<Option> options, std::initializer_list<Option> more);

// One CSV row (quoted where needed) without the line end.
QString CsvLine(const QStringList& fields);
// Writes a JSON document on stdout.
void PrintJson(const QJsonValue& value);

// The program folder of companel or lanpanel (--dir, else the one beside relayctl, else the
// installed program's per-user data folder). Made AppDir.
QString ProgramDir(const Parsed& options, const QString& program);
QString ProgramDir(const QString& given, const QString& program);

} // namespace relayctl
