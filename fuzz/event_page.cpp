// Event-log answers of any length and content, page after page of one upload: the record
// checks, the line format and the batch count. The input is a run of pages, each a 16-bit
// little-endian length followed by that many bytes (cut to what is left).

#include "companel/polling/companel_state.h"
#include "companel/polling/event_records.h"

#include <cstdint>
#include <cstdlib>

using namespace companel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CompanelState* state = new CompanelState();
    EventUpload upload(*state);
    upload.Start();
    std::size_t pos = 0;
    while (pos + 2 <= size) {
        std::size_t length = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        if (length > size - pos)
            length = size - pos;
        upload.OnEventPage(data + pos, length);
        state->CommandSlot.Clear();
        pos += length;
        // 20 batches of 25 records at the most, one line each below the heading.
        if (upload.BatchCounter() < 0 || upload.BatchCounter() > 20)
            std::abort();
    }
    if (upload.Text().count(QStringLiteral("\r\n")) > 3 + 500)
        std::abort();
    return 0;
}
