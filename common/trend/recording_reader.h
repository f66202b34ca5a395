#pragma once
// Reads a recording file (the CSV layout of common/records/sample.h) back into samples, for
// replay in the trend window. The file is read as a stream and handed over in batches, so a
// day-long recording never lies in memory whole.
//
// UTF-8 with or without its byte-order mark; a file an office suite saved again in GBK is read
// as GBK. Rows that cannot be read (wrong field count, a time or value that is not one, an
// unknown kind) are skipped and counted; a file whose first row is not the recording header is
// refused.

#include "common/records/sample.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace trend {

// The header row of a recording, field by field.
QStringList RecordingHeader();

struct RecordingReadResult {
    bool ok = false;    // the file is a recording (its rows may still have been skipped)
    QString error;      // why it is not, in words for the user
    qint64 rows = 0;    // rows taken
    qint64 badRows = 0; // rows skipped
    std::vector<qint64> firstBadLines; // line numbers (1-based) of the first few skipped rows
};

// Reads `path`, handing the samples to `sink` in file order, in batches.
RecordingReadResult ReadRecording(const QString& path,
                                  const std::function<void(const records::SampleBatch&)>& sink);

// One data row's fields as a sample; false when they are not one.
bool ParseRecordingRow(const QStringList& fields, records::Sample* sample);

// The user's summary of a read: what was loaded and what was skipped (empty when all went in).
QString SkippedRowsText(const RecordingReadResult& result);

} // namespace trend
