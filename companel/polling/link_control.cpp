/*
 * Reopens the link from the port field's text and queues the address search.
 */
#include "link_control.h"

#include "common/support/gbk.h"
#include "common/support/profile.h"
#include "companel/config/basic_settings.h"
#include "companel/link/requests.h"

namespace companel {

int PortNumberOf(const QString& portFieldText) {
    // The trimmed text is converted to GBK and parsed as the settings reader parses integers, with
    // 0 when no number is found.
    return static_cast<int>(support::Profile::ParseInt(support::ToGbk(portFieldText.trimmed()), 0));
}

bool Reconnect(SerialPort& port, const QString& portFieldText, bool networkMode,
               const QString& settingsPath) {
    const int number = PortNumberOf(portFieldText);
    bool opened = false;
    if (networkMode) {
        // Only the low 8 bits reach the relay route, so 300 becomes 44.
        opened = port.OpenRelay(number & 0xFF);
    } else {
        // A port still open is closed first, so the serial port can be reopened with the new
        // number.
        if (port.IsUsable())
            port.Close();
        opened = port.Open(number, 9600, 8, 0, 0);
    }
    // A mistyped or forbidden port must not become the one the next start opens.
    if (opened)
        WritePortSetting(portFieldText, settingsPath);
    return opened;
}

void QueueAddressSearch(CompanelState& state) {
    state.SearchSlot.Fill(BuildAddressSearch());
}

} // namespace companel
