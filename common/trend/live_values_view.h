#pragma once
// What a main window shows of its core's live values: the 开始记录/停止记录 button (its context
// menu chooses the recording interval), the 趋势图 button and window, and the lines that say
// where a recording goes and how it ended. Both programs' main windows use one each.

#include "common/trend/live_values.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QPushButton;
class QWidget;

namespace trend {

class TrendWindow;

class LiveValuesView : public QObject {
    Q_OBJECT
public:
    struct Relay {
        QString model;
        QString address;
    };
    // The recording intervals offered, in seconds (0: a row at every change).
    static const std::vector<int>& IntervalChoices();

    // Owned by the owner's code (not a child), so it goes, with its trend window, before the
    // owner's other children.
    LiveValuesView(LiveValues& values, QWidget* owner);
    ~LiveValuesView() override;

    // The owner's buttons: the record button is kept in step with the recording (caption,
    // tooltip, context menu of intervals); each is connected to what it does.
    void SetRecordButton(QPushButton* button);
    void SetTrendButton(QPushButton* button);

    // The relay whose values are recorded now, naming the file; asked at each start.
    std::function<Relay()> CurrentRelay;
    // A line for the user: where a recording goes, how it ended, why it cannot write.
    std::function<void(const QString& text, bool failure)> Tell;

    void ToggleRecording();
    bool StartRecording();
    void StopRecording();
    // Another relay: its values go into a file of their own.
    void RelayChanged();
    void SetIntervalSeconds(int seconds);
    int IntervalSeconds() const;

    // The trend window (modeless, created on first use) beside the owner.
    void OpenTrends();
    TrendWindow* Trends() const { return trends_; }

    // A path as the lines show it: inside the program's folder relative to it.
    static QString ShownPath(const QString& path);

private:
    void ShowState();
    void TellUser(const QString& text, bool failure);

    LiveValues& values_;
    QWidget* owner_;
    QPushButton* recordButton_ = nullptr;
    TrendWindow* trends_ = nullptr;
};

} // namespace trend
