/*
 * Serves as a CompanelReporter for tests. Each callback is turned into one text line with a fixed
 * prefix, such as "status", "yc index [text]" or "frame direction length". Tests can then check
 * order and content by comparing strings. Event pages keep only their length and get
 * NextBatchCounter back, and decoded batches are kept whole. Only filters the lines by prefix.
 */
#pragma once
// Records everything the core reports, in order, as one line per call.

#include "companel/polling/companel_reporter.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace companel::test {

class RecordingReporter : public CompanelReporter {
public:
    QStringList Lines;
    // Every OnEventPage call returns this value unchanged, so tests set it before the page
    // arrives.
    int NextBatchCounter = 0;
    std::vector<std::size_t> EventPageLengths;
    std::vector<records::SampleBatch> Batches;

    void ReportStatus(const QString& text) override { Lines << "status " + text; }
    void PlayWave(const char* name) override { Lines << QString("wave ") + name; }
    void SetTelemetryCell(std::size_t i, const QString& t) override {
        Lines << QString("yc %1 [%2]").arg(i).arg(t);
    }
    void SetSignalCell(std::size_t i, const QString& t) override {
        Lines << QString("yx %1 [%2]").arg(i).arg(t);
    }
    void SetDeviceClock(const QString& t) override { Lines << "clock " + t; }
    void SetModel(const QString& t) override { Lines << "model " + t; }
    void SetVersion(const QString& t) override { Lines << "version " + t; }
    void SetPcClock(const QString& t) override { Lines << "pc " + t; }
    void SetAddressField(int a) override { Lines << QString("address %1").arg(a); }
    void ParametersUploaded() override { Lines << "refresh parameters"; }
    void SettingsUploaded() override { Lines << "refresh settings"; }
    // The frame bytes are ignored, and only the direction and length are recorded.
    void LogFrame(int direction, const std::uint8_t*, std::size_t length) override {
        Lines << QString("frame %1 %2").arg(direction).arg(length);
    }
    int OnEventPage(const std::uint8_t*, std::size_t length) override {
        EventPageLengths.push_back(length);
        return NextBatchCounter;
    }

    void ValuesDecoded(const records::SampleBatch& batch) override { Batches.push_back(batch); }

    // Lines that start with `prefix`.
    QStringList Only(const QString& prefix) const {
        QStringList out;
        for (const QString& l : Lines)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
};

} // namespace companel::test
