#pragma once
// A relay that does not store what it was sent: on the next settings write it keeps the old
// value of one setting, or stores another value in its place, and still confirms the write.
// Typed while the simulator runs:
//     keep N          setting N (1-based, as lanpanel numbers its rows) keeps its old value
//     keep NAME       the same, the setting named NAME
//     store N V       setting N (or NAME) stores V instead of the value sent
//     keep off        no such fault (store off does the same)

#include <QString>
#include <vector>

namespace pq4820sim {

struct WriteFault {
    int index = -1; // 0-based setting; -1 = no fault
    bool keep = true;
    float value = 0.0f; // stored instead, when not keep
};

enum class WriteFaultCommand { NotThis, Set, Clear, Invalid };

// Reads a typed line against the relay's setting names. NotThis when the line is another
// command; Invalid with a reason when it is this one but wrong.
WriteFaultCommand ParseWriteFault(const QString& line, const std::vector<QString>& names,
                                  WriteFault* fault, QString* reason);

// How the fault reads in the simulator's output.
QString DescribeWriteFault(const WriteFault& fault, const std::vector<QString>& names);

} // namespace pq4820sim
