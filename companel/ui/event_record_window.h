#pragma once
// The event-record window: uploads the relay's log of 500 events in 20 batches, shows it as text
// the engineer may edit, and saves it as a text file. The window object lives for the whole run
// and keeps the text of the last upload; the upload itself goes on while the window is closed.

#include "companel/polling/event_records.h"

#include <QDateTime>
#include <QDialog>
#include <functional>
#include <mutex>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace companel {

class EventRecordWindow : public QDialog {
    Q_OBJECT
public:
    EventRecordWindow(EventUpload& upload, QWidget* parent = nullptr);
    ~EventRecordWindow() override;

    QPlainTextEdit* TextBox() const { return text_; }
    QPushButton* UploadButton() const { return upload_; }
    QPushButton* SaveButton() const { return save_; }

    // "上装记录" and "保存记录".
    void StartUpload();
    void Save();

    // Replaceable in tests: the message box, the save-file question (title, folder, proposed
    // name -> chosen path or empty), and the clock of the proposed name.
    std::function<void(const QString&)> Inform;
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> AskSavePath;
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // The file written by the last successful save.
    QString SavedPath() const { return savedPath_; }

private:
    // On the window thread: the notices posted since the last drain, in the order raised.
    Q_INVOKABLE void DrainNotices();
    void Apply(EventUpload::Notice notice);
    void ShowText();

    EventUpload& uploadState_;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* upload_ = nullptr;
    QPushButton* save_ = nullptr;
    QString savedPath_;
    // Notices travel from the raising thread under this lock; the posted call carries nothing,
    // so the hand-over is ordered where the thread checker can see it (Qt's queue lock is not).
    std::mutex noticeMutex_;
    std::vector<EventUpload::Notice> notices_;
    bool drainPosted_ = false;
};

} // namespace companel
