#include "typed_commands.h"

#include "sim_client.h"
#include "stage_values.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <iostream>
#include <string>
#include <thread>

namespace pq4820sim {

void WatchTypedCommands(SimClient& client, std::function<void(const QString&)> say) {
    QPointer<SimClient> target(&client);
    // Blocking reads of standard input work the same on every platform; the thread is left
    // to end with the process, since nothing can wake a blocked read portably.
    std::thread([target, say] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString text = QString::fromLocal8Bit(line.c_str()).trimmed();
            if (text.isEmpty())
                continue;
            QMetaObject::invokeMethod(
                target.data(),
                [target, say, text] {
                    if (!target)
                        return;
                    QString reason;
                    WriteFault fault;
                    const auto names =
                        target->Inspect([](const RelayModel& m) { return m.SettingNames(); });
                    switch (ParseWriteFault(text, names, &fault, &reason)) {
                    case WriteFaultCommand::Set:
                    case WriteFaultCommand::Clear:
                        target->SetWriteFault(fault);
                        return;
                    case WriteFaultCommand::Invalid:
                        say(reason);
                        return;
                    case WriteFaultCommand::NotThis:
                        break;
                    }
                    StageFeed feed;
                    if (ParseStageCommand(text, &feed, &reason))
                        target->FeedStage(feed);
                    else
                        say(reason);
                },
                Qt::QueuedConnection);
        }
    }).detach();
}

} // namespace pq4820sim
