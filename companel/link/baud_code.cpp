/*
 * Searches kBaudCodes in either direction and falls back to kDefaultBaud when nothing matches;
 * IsBaudParameter tests membership in the list of indexes that hold serial speeds.
 */
#include "companel/link/baud_code.h"

namespace companel {

std::uint16_t BaudCode(std::uint16_t rate) {
    for (const BaudCodeEntry& e : kBaudCodes)
        if (e.Rate == rate)
            return e.Code;
    return kDefaultBaud.Code;
}

std::uint16_t BaudRateOfCode(std::uint16_t code) {
    for (const BaudCodeEntry& e : kBaudCodes)
        if (e.Code == code)
            return e.Rate;
    return kDefaultBaud.Rate;
}

bool IsBaudParameter(std::size_t index) {
    for (std::size_t i : kBaudParameterIndexes)
        if (i == index)
            return true;
    return false;
}

} // namespace companel
