#include "typed_commands.h"

#include "lineup.h"
#include "sim_client.h"
#include "stage_values.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <iostream>
#include <string>
#include <thread>

namespace pq4820sim {

namespace {

// One command for one relay, on the relay's thread.
void Apply(SimClient& client, const QString& text, const std::function<void(const QString&)>& say) {
    QString reason;
    WriteFault fault;
    const auto names = client.Inspect([](const RelayModel& m) { return m.SettingNames(); });
    switch (ParseWriteFault(text, names, &fault, &reason)) {
    case WriteFaultCommand::Set:
    case WriteFaultCommand::Clear:
        client.SetWriteFault(fault);
        return;
    case WriteFaultCommand::Invalid:
        say(reason);
        return;
    case WriteFaultCommand::NotThis:
        break;
    }
    StageFeed feed;
    if (ParseStageCommand(text, &feed, &reason))
        client.FeedStage(feed);
    else
        say(reason);
}

} // namespace

void WatchTypedCommands(const std::vector<SimClient*>& clients,
                        std::function<void(const QString&)> say) {
    std::vector<QPointer<SimClient>> targets(clients.begin(), clients.end());
    // Blocking reads of standard input work the same on every platform; the thread is left
    // to end with the process, since nothing can wake a blocked read portably.
    std::thread([targets, say] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString text = QString::fromLocal8Bit(line.c_str()).trimmed();
            if (text.isEmpty())
                continue;
            std::vector<int> chosen;
            QString command, reason;
            if (!AddressedCommand(text, static_cast<int>(targets.size()), &chosen, &command,
                                  &reason)) {
                // answered on the relays' thread, like every other answer
                QMetaObject::invokeMethod(
                    targets.front().data(), [say, reason] { say(reason); }, Qt::QueuedConnection);
                continue;
            }
            for (int k : chosen) {
                const QPointer<SimClient> target = targets[static_cast<std::size_t>(k)];
                QMetaObject::invokeMethod(
                    target.data(),
                    [target, say, command] {
                        if (target)
                            Apply(*target, command, say);
                    },
                    Qt::QueuedConnection);
            }
        }
    }).detach();
}

} // namespace pq4820sim
