// The station side of lanpanel's main dialog: which relay is shown, the station list beside the
// pages, and what follows when a relay's row changes, signals or is removed.

#include "main_dialog.h"

#include "monitor_window.h"
#include "station_list.h"

#include <QPushButton>
#include <QTimer>

namespace lanpanel::ui {

void MainDialog::ShowRelay(int i) {
    if (i < 0 || i >= core_.RelayCount())
        return;
    if (i == core_.ShownIndex()) {
        // A click on the row shown: its changes count as seen.
        core_.Relay(i).MarkSeen();
        return;
    }
    core_.Show(i); // ShownChanged brings the pages
}

void MainDialog::OnShownChanged(int i) {
    if (i < 0 || i >= core_.RelayCount())
        return;
    RelayCore& relay = core_.Relay(i);
    RelayView* view = ViewOf(relay);
    if (view == shown_)
        return;
    const int page = shown_->shownPage;
    for (LanPage* p : shown_->pages)
        if (p)
            p->hide();
    shown_->recordButton->hide();
    shown_->trendButton->hide();
    if (!view) {
        const auto [record, trend] = AddLiveButtons();
        view = &MakeView(relay, record, trend);
        ConnectRelay(*view);
        // A relay identified before its pages existed has its template already.
        view->identified = relay.State() == RelayState::Connected && !relay.ModelText().isEmpty();
        CreatePages(*view);
        if (view->identified)
            for (int p = 0; p < kPages; ++p)
                view->pages[static_cast<std::size_t>(p)]->Reload();
    }
    shown_ = view;
    view->recordButton->show();
    view->trendButton->show();
    // The page the engineer was reading, now of this relay, where it can be shown.
    ShowPage(NeedsDevice(page) && !view->identified ? static_cast<int>(lanpanel::Page::Measurement)
                                                    : page);
    EnableDevicePages(view->identified);
    ShowRelayBoxes();
    ShowRecordingNote();
    relay.MarkSeen();
    ShowLinkState(coreTitle_);
    if (monitor_)
        monitor_->setWindowTitle(QStringLiteral("通讯管理"));
}

void MainDialog::OnSignalChanged(RelayCore& relay) {
    // The shown relay's signals page sounds and marks its own changes; another relay's change
    // sounds once here and marks its row until the engineer looks at it.
    if (&relay == &ShownRelay()) {
        if (shown_->shownPage == static_cast<int>(lanpanel::Page::Signals))
            relay.MarkSeen();
        return;
    }
    PlaySound(QStringLiteral("IDR_WAVE_YX"));
}

void MainDialog::OnStationRowsChanged() {
    // Relays added since: their signal changes sound too.
    for (int i = 0; i < core_.RelayCount(); ++i) {
        RelayCore* relay = &core_.Relay(i);
        if (relay->property("lanpanelSignalsWatched").toBool())
            continue;
        relay->setProperty("lanpanelSignalsWatched", true);
        connect(relay, &RelayCore::SignalChanged, this, [this, relay] { OnSignalChanged(*relay); });
    }
    // A view whose relay left the station without notice goes with it (the list says so
    // before it removes a row, so this is the exception).
    for (auto it = sets_.begin() + 1; it != sets_.end();) {
        bool listed = false;
        for (int i = 0; i < core_.RelayCount(); ++i)
            listed = listed || &core_.Relay(i) == (*it)->relay;
        if (listed || it->get() == shown_)
            ++it;
        else
            it = DropView(it, false);
    }
    if (core_.RelayCount() > 1 && !stationListOpened_) {
        stationListOpened_ = true;
        SetStationListShown(true);
    }
    ShowRelayBoxes();
    ShowLinkState(coreTitle_);
}

std::vector<std::unique_ptr<MainDialog::RelayView>>::iterator
MainDialog::DropView(std::vector<std::unique_ptr<RelayView>>::iterator it, bool relayAlive) {
    RelayView& view = **it;
    // A recording ends while its relay's values still exist to close the file with.
    if (relayAlive)
        view.live->StopRecording();
    view.live.reset();
    delete view.recordButton;
    delete view.trendButton;
    for (LanPage* page : view.pages)
        delete page;
    delete view.context;
    return sets_.erase(it);
}

void MainDialog::OnRemovingRelay(int row) {
    if (row <= 0 || row >= core_.RelayCount())
        return;
    for (auto it = sets_.begin() + 1; it != sets_.end(); ++it)
        if ((*it)->relay == &core_.Relay(row) && it->get() != shown_) {
            DropView(it, true);
            return;
        }
}

void MainDialog::SetStationListShown(bool shown) {
    if (!station_ || shown == StationListShown()) {
        if (stationButton_)
            stationButton_->setChecked(StationListShown());
        return;
    }
    // The pages keep their width where the screen has room; the fit keeps it on the screen.
    // Closing gives back what the list took, which on a narrow screen is its compact width,
    // and never leaves the dialog narrower than before the list opened.
    const int taken = stationTaken_;
    if (shown)
        widthBeforeList_ = width();
    station_->setVisible(shown);
    stationButton_->setChecked(shown);
    resize(shown ? width() + kStationWidth : std::max(width() - taken, widthBeforeList_), height());
    FitOnScreen();
    resizeEvent(nullptr);
}

// Not isVisible(): the list counts as open before the dialog itself is shown.
bool MainDialog::StationListShown() const {
    return station_ && !station_->isHidden();
}

} // namespace lanpanel::ui
