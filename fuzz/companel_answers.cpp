// Device answers of any length and content through every companel reader of answers: the
// acceptance checks, the poll and upload decoders and the confirmation rules. The tables point
// at the far ends of every array and at the largest register positions a field can hold.

#include "companel/link/answer.h"
#include "companel/link/confirmation.h"
#include "companel/link/requests.h"
#include "companel/polling/decoders.h"
#include "companel/polling/relay_selection.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using namespace companel;

class NullReporter : public CompanelReporter {
public:
    void ReportStatus(const QString&) override {}
    void PlayWave(const char*) override {}
    void SetTelemetryCell(std::size_t i, const QString&) override { Check(i < 63); }
    void SetSignalCell(std::size_t i, const QString&) override { Check(i < 68); }
    void SetDeviceClock(const QString&) override {}
    void SetModel(const QString&) override {}
    void SetVersion(const QString&) override {}
    void SetPcClock(const QString&) override {}
    void SetAddressField(int) override {}
    void ParametersUploaded() override {}
    void SettingsUploaded() override {}
    void LogFrame(int, const std::uint8_t*, std::size_t) override {}
    int OnEventPage(const std::uint8_t*, std::size_t) override { return 0; }

private:
    static void Check(bool ok) {
        if (!ok)
            std::abort(); // a cell outside the main window's grid
    }
};

std::unique_ptr<CompanelState> StressState() {
    auto s = std::make_unique<CompanelState>();
    PointTables& t = s->Tables;
    t.Telemetry.Number = 128;
    t.Telemetry.AskNumber = 126;
    t.Signals.Number = 128;
    t.Parameters.Number = 128;
    t.Settings.Number = 128;
    for (std::size_t i = 0; i < 128; ++i) {
        t.Telemetry.Post[i] = static_cast<std::uint8_t>(i * 2 + 1);
        t.Telemetry.PostH[i] = static_cast<std::uint8_t>(255 - i);
        t.Telemetry.Type[i] = static_cast<std::uint8_t>(i % 6);
        t.Telemetry.CC2[i] = static_cast<std::uint16_t>(i % 7 == 0 ? 0 : i * 97);
        t.Signals.Post[i] = static_cast<std::uint8_t>(255 - i);
        t.Parameters.Post[i] = static_cast<std::uint8_t>(i * 2);
        t.Parameters.CC2[i] = static_cast<std::uint16_t>(i % 3);
        t.Settings.Post[i] = static_cast<std::uint8_t>(255 - i);
        t.Settings.CC2[i] = static_cast<std::uint16_t>(i % 5);
    }
    t.Telemetry.YXPost = 0xFFF0;
    t.Telemetry.TimePost = 0xFFFE;
    t.Telemetry.VersionPost = 0xFFFF;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<CompanelState> state = StressState();
    static NullReporter out;
    // A heap copy of exactly the answer's length, so any read past it is reported.
    std::unique_ptr<std::uint8_t[]> answer(new std::uint8_t[size]);
    std::copy(data, data + size, answer.get());
    const std::uint8_t* p = answer.get();
    (void)CheckPollAnswer(p, size, state->SlaveAddress.load());
    DecodePoll(*state, out, p, size);
    DecodeParameterUpload(*state, out, p, size);
    DecodeSettingUpload(*state, out, p, size);
    const Confirmation c = Confirm(p, size, ConfirmationContextOf(*state));
    if (c.Rule < 1 || c.Rule > 20)
        std::abort();
    (void)NoAnswerText(p, size, 60, 44);
    (void)SearchAnswerAddress(p, size);
    // The bus list's reading of another relay's poll answer.
    (void)DecodeAlarms(state->Tables, p, size);
    for (std::size_t r : {0ul, 1ul, 126ul, 510ul, 511ul, 1000ul})
        (void)RegisterAt(p, size, r);
    return 0;
}
