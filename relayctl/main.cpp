// relayctl: the relay work of companel and lanpanel without a window, for scripts, test rigs
// and unattended line-up audits.

#include "audit.h"
#include "cli.h"
#include "pq_session.h"
#include "vkd_session.h"

#include <QCoreApplication>

using namespace relayctl;

namespace {

std::vector<Command> AllCommands() {
    // Commands come in the order vkd, pq, audit. This order is the overview's order, and among
    // matches of equal length the first one wins.
    std::vector<Command> all = VkdCommands();
    for (Command& c : PqCommands())
        all.push_back(std::move(c));
    for (Command& c : AuditCommands())
        all.push_back(std::move(c));
    return all;
}

QString Overview(const std::vector<Command>& all) {
    QString text = T("用法：relayctl 命令 [选项]\n\n命令：\n",
                     "usage: relayctl COMMAND [options]\n\ncommands:\n");
    // The first clause of each description: the whole of it is in the command's --help.
    for (const Command& c : all) {
        // Keeps the text before the first of these sentence or clause separators, so only the
        // opening clause goes into the list.
        const QString first = T(c.zh, c.en)
                                  .section(QChar(0x3002), 0, 0)
                                  .section(QChar(0xFF1B), 0, 0)
                                  .section(QChar(0xFF0C), 0, 0)
                                  .section(QStringLiteral("; "), 0, 0)
                                  .section(QStringLiteral(", and"), 0, 0);
        text += QStringLiteral("  ") + (c.words + QLatin1Char(' ') + c.synopsis).leftJustified(28) +
                QLatin1Char(' ') + first + QLatin1Char('\n');
    }
    text += T("\n每个命令的说明：relayctl 命令 --help\n",
              "\nhelp on one command: relayctl COMMAND --help\n");
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // Only "audit" as the first word gets a QGuiApplication, so every other command runs without a
    // GUI platform.
    const bool drawing = argc > 1 && qstrcmp(argv[1], "audit") == 0;
    const auto app = MakeApplication(argc, argv, drawing);
    QCoreApplication::setApplicationName(QStringLiteral("relayctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    const QStringList argv_ = QCoreApplication::arguments().mid(1);
    const std::vector<Command> all = AllCommands();
    // A bare relayctl prints the overview to stderr and exits 2. An explicit help request prints
    // it to stdout and exits 0.
    if (argv_.isEmpty() || argv_[0] == QLatin1String("--help") ||
        argv_[0] == QLatin1String("help")) {
        (argv_.isEmpty() ? Message(Overview(all)) : Print(Overview(all)));
        return argv_.isEmpty() ? kUsage : kOk;
    }
    if (argv_[0] == QLatin1String("--version")) {
        Print(QStringLiteral("relayctl 1.0"));
        return kOk;
    }
    // The longest run of leading words that names a command.
    const Command* chosen = nullptr;
    int used = 0;
    for (const Command& c : all) {
        const QStringList words = c.words.split(QLatin1Char(' '));
        // A command is skipped when it has more words than were given, or no more words than the
        // best match so far.
        if (words.size() > argv_.size() || words.size() <= used)
            continue;
        // For "pq settings get out.xls", both "pq settings get" and any shorter command that
        // matches are tried. The three-word match wins, and used becomes 3.
        if (argv_.mid(0, words.size()) == words) {
            chosen = &c;
            used = words.size();
        }
    }
    if (!chosen) {
        Message(T("未知命令：%1", "unknown command: %1").arg(argv_.join(QLatin1Char(' '))));
        Message(Overview(all));
        return kUsage;
    }
    Parsed parsed;
    if (!Parse(*chosen, argv_.mid(used), &parsed))
        return kUsage;
    if (parsed.Has(QStringLiteral("help"))) {
        Print(HelpText(*chosen));
        return kOk;
    }
    // The handler's return value is the exit code.
    return chosen->run(*chosen, parsed);
}
