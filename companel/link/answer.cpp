/*
 * Reads register words out of a relay's read answers and checks poll and address-search answers.
 * Each function first trims the length with UsableAnswerLength and checks every index against it,
 * returning nullopt or an error code instead of reading past the end.
 */
#include "companel/link/answer.h"

#include "companel/link/crc.h"
#include "companel/link/protocol.h"

namespace companel {

std::optional<std::uint16_t> RegisterAt(const std::uint8_t* answer, std::size_t length,
                                        std::size_t r) {
    length = UsableAnswerLength(length);
    if (r > kAnswerCapacity)
        return std::nullopt;
    // Data begins at byte 3; low = 4 + 2r must leave the two CRC bytes after it, so r = 0 needs a
    // length of at least 7.
    const std::size_t low = 4 + 2 * r;
    if (length < 3 || low > length - 3)
        return std::nullopt;
    return static_cast<std::uint16_t>((answer[low - 1] << 8) | answer[low]);
}

std::optional<std::uint16_t> PostRegister(const std::uint8_t* answer, std::size_t length,
                                          std::size_t p) {
    length = UsableAnswerLength(length);
    if (p > kAnswerCapacity)
        return std::nullopt;
    // Counts from 1: p = 1 reads bytes 3 and 4, the same word RegisterAt(0) reads.
    const std::size_t low = 2 * p + 2;
    if (length < 3 || low > length - 3)
        return std::nullopt;
    return static_cast<std::uint16_t>((answer[low - 1] << 8) | answer[low]);
}

PollCheck CheckPollAnswer(const std::uint8_t* answer, std::size_t length,
                          std::uint8_t slaveAddress) {
    length = UsableAnswerLength(length);
    if (length < 2 || answer[kAtAddress] != slaveAddress || answer[kAtFunction] != kFnReadRegisters)
        return {1, QString::fromUtf8("轮循过程收到报文头错误的报文!")};
    if (length <= kAtAnswerByteCount ||
        length < std::size_t{answer[kAtAnswerByteCount]} + kReadAnswerOverhead)
        return {2, QString::fromUtf8("轮循过程收到长度太短的报文!")};
    if (!CheckCrc(answer, length,
                  std::size_t{answer[kAtAnswerByteCount]} + kReadAnswerOverhead - kCrcLength))
        return {3, QString::fromUtf8("轮循过程收到CRC错误的报文!")};
    return {};
}

std::optional<std::uint8_t> SearchAnswerAddress(const std::uint8_t* answer, std::size_t length) {
    length = UsableAnswerLength(length);
    // Byte 4 is the low byte of the first register, which a search answer fills with the answering
    // relay's address.
    if (length < 3 || !CheckCrc(answer, length, std::size_t{answer[2]} + 3) || length < 5)
        return std::nullopt;
    return answer[4];
}

} // namespace companel
