#include "companel/ui/event_record_window.h"
#include "companel/ui/text_save_dialog.h"

#include "common/support/appdir.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace companel {

EventRecordWindow::EventRecordWindow(EventUpload& upload, QWidget* parent)
    : QDialog(parent), uploadState_(upload) {
    setWindowTitle(QStringLiteral("事件记录"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);

    text_ = new QPlainTextEdit(this);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    upload_ = new QPushButton(QStringLiteral("上装记录"), this);
    save_ = new QPushButton(QStringLiteral("保存记录"), this);
    for (QPushButton* b : {upload_, save_})
        b->setAutoDefault(false);
    connect(upload_, &QPushButton::clicked, this, &EventRecordWindow::StartUpload);
    connect(save_, &QPushButton::clicked, this, &EventRecordWindow::Save);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(upload_);
    buttons->addWidget(save_);
    auto* root = new QVBoxLayout(this);
    root->addWidget(text_, 1);
    root->addLayout(buttons);
    // Fits a 768-pixel screen with its caption at 125 % scaling.
    resize(560, 520);

    Inform = [this](const QString& text) {
        QMessageBox::information(this, QStringLiteral("事件记录"), text);
    };
    AskSavePath = AskTextSavePath;

    // The management thread must never wait on this window: notices only post, and the box
    // of a failed link is shown here while the batches keep going.
    uploadState_.SetListener([this](EventUpload::Notice notice) {
        std::lock_guard<std::mutex> lock(noticeMutex_);
        notices_.push_back(notice);
        if (!drainPosted_) {
            drainPosted_ = true;
            QMetaObject::invokeMethod(this, "DrainNotices", Qt::QueuedConnection);
        }
    });
    ShowText();
}

EventRecordWindow::~EventRecordWindow() {
    uploadState_.SetListener({});
}

void EventRecordWindow::StartUpload() {
    uploadState_.Start();
}

void EventRecordWindow::DrainNotices() {
    std::vector<EventUpload::Notice> taken;
    {
        std::lock_guard<std::mutex> lock(noticeMutex_);
        taken.swap(notices_);
        drainPosted_ = false;
    }
    for (const EventUpload::Notice notice : taken)
        Apply(notice);
}

void EventRecordWindow::Apply(EventUpload::Notice notice) {
    // Every notice first takes the upload's lock (reading its text): that is what orders the
    // posting thread's work before this one for the thread checker, as Qt's queue lock is not
    // visible to it.
    ShowText();
    switch (notice) {
    case EventUpload::Notice::TextChanged:
        break;
    case EventUpload::Notice::LinkDownAtStart:
        if (Inform)
            Inform(EventUpload::LinkDownAtStartText());
        break;
    case EventUpload::Notice::LinkDownBetween:
        if (Inform)
            Inform(EventUpload::LinkDownBetweenText());
        break;
    }
}

void EventRecordWindow::ShowText() {
    const QString text = uploadState_.Text();
    if (text_->toPlainText() == QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
        return;
    // The caret goes to the end and the whole text is selected, but the view stays where it
    // is, so the reader is not thrown to the bottom after every batch.
    const int scroll = text_->verticalScrollBar()->value();
    text_->setPlainText(text);
    text_->selectAll();
    text_->verticalScrollBar()->setValue(scroll);
}

void EventRecordWindow::Save() {
    const QString folder = support::AppPath(QStringLiteral("运行记录"));
    support::EnsureFolder(folder);
    const QString path = AskSavePath
                             ? AskSavePath(this, QStringLiteral("运维终端 - 保存装置事件记录"),
                                           folder, ProposedEventFileName(Now()))
                             : QString();
    if (path.isEmpty())
        return;
    const QString error = SaveEventText(path, text_->toPlainText());
    if (!error.isEmpty()) {
        if (Inform)
            Inform(QStringLiteral("无法保存事件记录：%1\n%2").arg(path, error));
        return;
    }
    savedPath_ = path;
}

} // namespace companel
