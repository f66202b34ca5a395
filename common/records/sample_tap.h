#pragma once
// Where a program publishes the values it has just decoded, for whoever keeps or shows them
// (the recorder, the trend window). Lives in the window thread; listeners connect to Samples.

#include "common/records/sample.h"

#include <QMetaType>
#include <QObject>

namespace records {

class SampleTap : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Emits Samples for a non-empty batch.
    void Publish(const SampleBatch& batch) {
        if (!batch.empty())
            emit Samples(batch);
    }

signals:
    void Samples(const records::SampleBatch& batch);
};

} // namespace records

Q_DECLARE_METATYPE(records::SampleBatch)
