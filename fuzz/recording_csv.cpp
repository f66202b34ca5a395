// Any file offered to 打开记录… as a recording: the reader must refuse or read it, never read
// past what it holds, and hand over exactly the rows it says it took.

#include "common/trend/recording_reader.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("记录.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    qint64 handed = 0;
    const trend::RecordingReadResult result =
        trend::ReadRecording(path, [&handed](const records::SampleBatch& batch) {
            for (const records::Sample& s : batch)
                if (!std::isfinite(s.value) || s.channel.isEmpty())
                    std::abort(); // a row the reader should have skipped
            handed += static_cast<qint64>(batch.size());
        });
    if (result.ok != result.error.isEmpty() || handed != result.rows || result.badRows < 0)
        std::abort();
    (void)trend::SkippedRowsText(result);
    return 0;
}
