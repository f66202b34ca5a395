// Faults typed at run time that change the relay's state. Feeding a check stage changes the
// values, then tells lanpanel right away instead of leaving it to the next general
// interrogation (up to 10 s later); a write fault waits for the next settings write.

#include "sim_client.h"

namespace pq4820sim {

void SimClient::FeedStage(const StageFeed& feed) {
    Bytes frame;
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        model_.SetStage(feed);
        frame = model_.Measurements();
    }
    if (feed.stage == 0)
        emit Report(QStringLiteral("检验阶段结束：恢复装置自身的测量值"));
    else
        emit Report(QStringLiteral("检验阶段 %1：送入参考电流和电压，误差 %2%")
                        .arg(feed.stage)
                        .arg(static_cast<double>(feed.errorPercent)));
    if (IsConnected())
        Queue(std::move(frame));
}

void SimClient::SetWriteFault(const WriteFault& fault) {
    QString line;
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        model_.SetWriteFault(fault);
        line = DescribeWriteFault(fault, model_.SettingNames());
    }
    emit Report(line);
}

} // namespace pq4820sim
