/*
 * Validates a legacy Excel file image in two stages and reports the first problem as text.
 * ExtractWorkbookStream walks the compound-file container: it checks the header, builds the FAT
 * from the header slots and the DIFAT chain, reads the directory, bounds every stream's chain
 * against the FAT or mini FAT, and copies out the stream named Workbook or Book.
 * CheckWorkbookImage then walks that stream record by record, checking the lengths of the record
 * kinds it knows, the shared-string table across CONTINUE records, date-formatted numbers, and
 * that each sheet offset lands on a BOF record. CheckWorkbookFile reads a file and runs both
 * stages.
 */
#include "xls_check.h"

#include <QFile>
#include <QSet>
#include <cstdint>
#include <cstring>
#include <vector>

namespace xls {
namespace {

// Chain terminator in the FAT and mini FAT; FollowChain stops when it reaches this value.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// Unused-slot marker; header and DIFAT slots holding it are skipped rather than taken as FAT
// sectors.
constexpr std::uint32_t kFree = 0xFFFFFFFF;
// Longest record body accepted; a length field of 8225 or more fails the record walk.
constexpr std::uint32_t kMaxRecord = 8224;

// Little-endian read of two bytes; the caller must keep at + 1 inside b.
std::uint16_t U16(const QByteArray& b, qsizetype at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}
// Combines two U16 reads, low half first: the bytes 01 00 02 00 give 0x00020001.
std::uint32_t U32(const QByteArray& b, qsizetype at) {
    return static_cast<std::uint32_t>(U16(b, at)) |
           (static_cast<std::uint32_t>(U16(b, at + 2)) << 16);
}

// Follows a sector chain through `table`; every sector must exist (< limit), none may repeat.
bool FollowChain(const std::vector<std::uint32_t>& table, std::uint32_t start, std::uint32_t limit,
                 std::vector<std::uint32_t>& chain) {
    // Rebuilt from empty; on a false return it holds the sectors visited before the fault.
    chain.clear();
    // One flag per valid sector catches loops: if 3 points to 5 and 5 back to 3, the second visit
    // to 3 fails.
    std::vector<bool> seen(limit, false);
    std::uint32_t s = start;
    // A start of kEndOfChain yields an empty chain and true, which callers treat differently (the
    // directory refuses it).
    while (s != kEndOfChain) {
        // table.size() is checked separately from limit because the table may hold fewer entries
        // than the file has sectors.
        if (s >= limit || s >= table.size() || seen[s])
            return false;
        seen[s] = true;
        chain.push_back(s);
        s = table[s];
    }
    return true;
}

// The file image with its sector geometry and FAT; valid sector numbers run from 0 to sectors - 1.
struct Container {
    const QByteArray& file;
    std::uint32_t sectorSize = 512;
    std::uint32_t sectors = 0; // whole sectors after the header
    std::vector<std::uint32_t> fat;

    // One sector's worth of bytes is taken as the header, so with 512-byte sectors sector 0 starts
    // at 512 and sector 2 at 1536.
    qsizetype Offset(std::uint32_t sector) const {
        return static_cast<qsizetype>(sector + 1) * sectorSize;
    }
    // Copies exactly `size` bytes, failing on a broken chain or one too short to hold them. The
    // last sector gives only the remainder: size 1000 with 512-byte sectors takes 512, then 488.
    bool ReadChain(std::uint32_t start, std::uint32_t size, QByteArray& out) const {
        std::vector<std::uint32_t> chain;
        if (!FollowChain(fat, start, sectors, chain))
            return false;
        if (static_cast<std::uint64_t>(chain.size()) * sectorSize < size)
            return false;
        out.clear();
        out.reserve(size);
        for (std::uint32_t s : chain) {
            // Chain sectors beyond `size` are ignored.
            if (static_cast<std::uint32_t>(out.size()) >= size)
                break;
            const std::uint32_t n =
                std::min(sectorSize, size - static_cast<std::uint32_t>(out.size()));
            out.append(file.constData() + Offset(s), n);
        }
        return true;
    }
};

} // namespace

bool ExtractWorkbookStream(const QByteArray& file, QByteArray& stream, QString& problem) {
    static const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    // Anything shorter than 512 bytes cannot hold a header.
    if (file.size() < 512 || !file.startsWith(QByteArray(kSignature, 8))) {
        problem = QStringLiteral("不是 Excel 97-2003 工作簿（没有复合文件头）");
        return false;
    }
    // The value at offset 30 is the power of two of the sector size; only 9 (512) and 12 (4096)
    // are accepted, and offsets 28 and 32 must hold the fixed values tested here.
    const std::uint16_t shift = U16(file, 30);
    if (U16(file, 28) != 0xFFFE || (shift != 9 && shift != 12) || U16(file, 32) != 6) {
        problem = QStringLiteral("复合文件头已损坏");
        return false;
    }
    Container c{file, 512, 0, {}};
    c.sectorSize = 1u << shift;
    if (static_cast<std::uint64_t>(file.size()) < c.sectorSize) {
        problem = QStringLiteral("复合文件不完整");
        return false;
    }
    // A trailing partial sector is dropped: 1636 bytes with 512-byte sectors give (1636 - 512) /
    // 512 = 2 sectors.
    c.sectors = static_cast<std::uint32_t>((file.size() - c.sectorSize) / c.sectorSize);
    const std::uint32_t perSector = c.sectorSize / 4;

    // FAT sectors: 109 in the header, the rest through the DIFAT chain.
    const std::uint32_t fatCount = U32(file, 44);
    // Bounding the count by the file's sectors also bounds both loops below.
    if (fatCount > c.sectors) {
        problem = QStringLiteral("复合文件不完整（扇区分配表）");
        return false;
    }
    std::vector<std::uint32_t> fatSectors;
    // Up to 109 FAT sector numbers start at header offset 76, and collection stops once fatCount
    // are found.
    for (int i = 0; i < 109 && fatSectors.size() < fatCount; ++i) {
        const std::uint32_t s = U32(file, 76 + 4 * i);
        if (s == kFree)
            continue;
        fatSectors.push_back(s);
    }
    // The DIFAT chain starts at the sector named at offset 68, with its sector count at 72.
    std::uint32_t difat = U32(file, 68);
    std::uint32_t difatCount = U32(file, 72);
    std::vector<bool> seenDifat;
    // seenDifat is allocated only when the header slots were not enough; it refuses a DIFAT chain
    // that revisits a sector.
    while (fatSectors.size() < fatCount) {
        // Post-decrement, so a count of 2 allows exactly two DIFAT sectors before failing.
        if (difatCount-- == 0 || difat >= c.sectors) {
            problem = QStringLiteral("复合文件已损坏（扇区分配表索引）");
            return false;
        }
        if (seenDifat.empty())
            seenDifat.assign(c.sectors, false);
        if (seenDifat[difat]) {
            problem = QStringLiteral("复合文件已损坏（扇区分配表索引循环）");
            return false;
        }
        seenDifat[difat] = true;
        const qsizetype at = c.Offset(difat);
        // Each DIFAT sector holds perSector - 1 FAT sector numbers; its last slot names the next
        // DIFAT sector (127 entries plus the link with 512-byte sectors).
        for (std::uint32_t k = 0; k + 1 < perSector && fatSectors.size() < fatCount; ++k) {
            const std::uint32_t s = U32(file, at + 4 * k);
            if (s != kFree)
                fatSectors.push_back(s);
        }
        difat = U32(file, at + 4 * (perSector - 1));
    }
    // Each FAT sector adds perSector entries, so c.fat is indexed directly by sector number.
    for (std::uint32_t s : fatSectors) {
        if (s >= c.sectors) {
            problem = QStringLiteral("复合文件不完整（扇区分配表在文件之外）");
            return false;
        }
        const qsizetype at = c.Offset(s);
        for (std::uint32_t k = 0; k < perSector; ++k)
            c.fat.push_back(U32(file, at + 4 * k));
    }

    // Directory.
    QByteArray dir;
    {
        std::vector<std::uint32_t> chain;
        // The directory chain starts at the sector named at offset 48 and is copied in whole
        // sectors, so dir splits evenly into 128-byte entries.
        if (!FollowChain(c.fat, U32(file, 48), c.sectors, chain) || chain.empty()) {
            problem = QStringLiteral("复合文件已损坏（目录）");
            return false;
        }
        for (std::uint32_t s : chain)
            dir.append(file.constData() + c.Offset(s), c.sectorSize);
    }
    // libfreexl takes every directory entry as it stands: a name length beyond the 64 bytes of
    // the name field makes it convert memory outside the entry, a chain or size beyond the file
    // makes it read past its buffers. Every entry is therefore bounded here, not only the
    // Workbook stream, and a file with one entry we cannot bound is refused.
    const std::uint32_t cutoff = U32(file, 56);
    // Only 4096 is accepted; it also decides below which streams live in the mini stream.
    if (cutoff != 4096) {
        problem = QStringLiteral("复合文件头已损坏（小流界限 %1 不是 4096）").arg(cutoff);
        return false;
    }
    std::uint32_t rootStart = kEndOfChain, rootSize = 0;
    int found = -1;
    struct Stream {
        std::uint32_t start, size;
    };
    std::vector<Stream> streams;
    // Each entry is checked before use: type at byte 66, name length at 64, start sector at 116,
    // size at 120. Unused entries (type 0) are skipped after the checks, type 5 is taken as the
    // root, type 2 entries as streams.
    for (qsizetype at = 0; at + 128 <= dir.size(); at += 128) {
        const std::uint8_t type = static_cast<std::uint8_t>(dir[at + 66]);
        const std::uint16_t nameBytes = U16(dir, at + 64);
        const qsizetype entry = at / 128;
        if (type != 0 && type != 1 && type != 2 && type != 5) {
            problem =
                QStringLiteral("复合文件目录已损坏（第 %1 项的类型 %2 无效）").arg(entry).arg(type);
            return false;
        }
        // The byte count includes a terminating UTF-16 unit, so 18 bytes give 8 characters; odd
        // counts are refused, and used entries need at least 2 bytes so the count cannot go
        // negative.
        if (nameBytes > 64 || nameBytes % 2 != 0 || (type != 0 && nameBytes < 2)) {
            problem = QStringLiteral("复合文件目录已损坏（第 %1 项的名称长度 %2 超出 64 字节）")
                          .arg(entry)
                          .arg(nameBytes);
            return false;
        }
        // The root type must appear exactly at the first entry and nowhere else.
        if ((type == 5) != (at == 0)) {
            problem = QStringLiteral("复合文件目录已损坏（根项不在第一项）");
            return false;
        }
        if (type == 0)
            continue;
        const QString name = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(dir.constData() + at), nameBytes / 2 - 1);
        if (type == 5) {
            rootStart = U32(dir, at + 116);
            rootSize = U32(dir, at + 120);
        }
        if (type == 2) {
            streams.push_back({U32(dir, at + 116), U32(dir, at + 120)});
            // The first stream named Workbook or Book in any case wins; `found` keeps its byte
            // offset in dir for the reads at the end.
            if (found < 0 && (name.compare(QStringLiteral("Workbook"), Qt::CaseInsensitive) == 0 ||
                              name.compare(QStringLiteral("Book"), Qt::CaseInsensitive) == 0))
                found = static_cast<int>(at);
        }
    }
    if (found < 0) {
        problem = QStringLiteral("文件中没有 Excel 工作簿流");
        return false;
    }
    // The mini stream and the mini FAT, read whenever the root holds one.
    QByteArray mini;
    // The root entry's start and size describe the mini stream, which is read through the big FAT;
    // a root size of 0 leaves it empty.
    if (rootSize > 0 && !c.ReadChain(rootStart, rootSize, mini)) {
        problem = QStringLiteral("复合文件已损坏（小流）");
        return false;
    }
    std::vector<std::uint32_t> miniFat;
    {
        std::vector<std::uint32_t> chain;
        // The mini FAT chain starts at header offset 60; with no mini FAT, miniFat stays empty and
        // any non-empty small stream then fails its chain check.
        const std::uint32_t miniFatStart = U32(file, 60);
        if (miniFatStart != kEndOfChain && !FollowChain(c.fat, miniFatStart, c.sectors, chain)) {
            problem = QStringLiteral("复合文件已损坏（小流分配表）");
            return false;
        }
        for (std::uint32_t s : chain)
            for (std::uint32_t k = 0; k < perSector; ++k)
                miniFat.push_back(U32(file, c.Offset(s) + 4 * k));
    }
    // Mini sectors are 64 bytes, and a partial tail is dropped: a mini stream of 1000 bytes gives
    // 15.
    const std::uint32_t miniSectors = static_cast<std::uint32_t>(mini.size() / 64);
    // Every stream's chain must exist, stay in the file, not loop and hold the stream's size.
    for (const Stream& st : streams) {
        std::vector<std::uint32_t> chain;
        const bool inMini = st.size < cutoff;
        const bool ok =
            st.size == 0 ||
            (inMini ? FollowChain(miniFat, st.start, miniSectors, chain) &&
                          static_cast<std::uint64_t>(chain.size()) * 64 >= st.size
                    : FollowChain(c.fat, st.start, c.sectors, chain) &&
                          static_cast<std::uint64_t>(chain.size()) * c.sectorSize >= st.size);
        if (!ok) {
            problem = QStringLiteral("复合文件已损坏（流的扇区链或大小超出文件）");
            return false;
        }
    }
    // `found` is the entry's byte offset, so its start and size sit at the same field offsets as
    // in the walk.
    const std::uint32_t start = U32(dir, found + 116);
    const std::uint32_t size = U32(dir, found + 120);
    // At or above the cutoff the stream lives in ordinary sectors and ReadChain copies it.
    if (size >= cutoff) {
        if (!c.ReadChain(start, size, stream)) {
            problem = QStringLiteral("工作簿流不完整或已损坏");
            return false;
        }
        return true;
    }
    // Small stream: lives in the mini stream (64-byte sectors) held by the root entry.
    std::vector<std::uint32_t> chain;
    if (!FollowChain(miniFat, start, miniSectors, chain) ||
        static_cast<std::uint64_t>(chain.size()) * 64 < size) {
        problem = QStringLiteral("工作簿流已损坏（小流）");
        return false;
    }
    stream.clear();
    // Each mini sector gives up to 64 bytes, read from mini at s * 64, which stays inside mini
    // because s < miniSectors. A 100-byte stream takes 64, then 36.
    for (std::uint32_t s : chain) {
        const std::uint32_t n =
            std::min<std::uint32_t>(64, size - static_cast<std::uint32_t>(stream.size()));
        stream.append(mini.constData() + static_cast<qsizetype>(s) * 64, n);
        if (static_cast<std::uint32_t>(stream.size()) >= size)
            break;
    }
    return true;
}

// One pass over the records collects sheet offsets, BOF offsets, formats and shared-string state.
// The checks after the loop need the whole stream: a table still open, or a sheet offset that
// matches no BOF.
bool CheckWorkbookImage(const QByteArray& file, QString& problem) {
    QByteArray s;
    if (!ExtractWorkbookStream(file, s, problem))
        return false;
    auto fail = [&problem](const QString& why) {
        problem = why;
        return false;
    };
    // The first record must be a BOF with a body of at least 8 bytes; its version picks the BIFF8
    // or BIFF5 record layouts used below.
    if (s.size() < 8 || U16(s, 0) != 0x0809 || U16(s, 2) < 8)
        return fail(QStringLiteral("不是 Excel 97-2003 工作簿流（没有 BOF 记录）"));
    const std::uint16_t version = U16(s, 4);
    if (version != 0x0600 && version != 0x0500)
        return fail(QStringLiteral("不是 Excel 5-2003 工作簿（BIFF 版本 %1）")
                        .arg(version, 4, 16, QLatin1Char('0')));
    const bool biff8 = version == 0x0600;

    // Numbers shown as dates: libfreexl counts the days one by one, so a huge or undefined
    // value would keep it busy for seconds; no real date lies beyond the year 9999.
    QSet<std::uint16_t> dateFormats = {14, 15, 16, 17, 22};
    std::vector<std::uint16_t> xfFormat;
    auto absurdDate = [&](std::uint16_t xf, double value) {
        // True only when the XF index is known, its format counts as a date, and the value is not
        // below 2958466; a NaN also passes !(value < 2958466.0) and is refused.
        return xf < xfFormat.size() && dateFormats.contains(xfFormat[xf]) && !(value < 2958466.0);
    };
    // With bit 1 set, the upper 30 bits are a signed integer, otherwise they are the top bits of a
    // double; bit 0 divides by 100. rk = 0x192 gives 100, and 0x193 gives 1.0.
    auto rkValue = [](std::uint32_t rk) {
        double v;
        if (rk & 2) {
            v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
        } else {
            const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
            std::memcpy(&v, &bits, sizeof v);
        }
        return (rk & 1) ? v / 100.0 : v;
    };
    // Whether a number format shows a date, judged by its letters as libfreexl does.
    auto isDateFormat = [](const QString& code) {
        bool y = false, m = false, d = false;
        for (QChar c : code.toLower()) {
            y = y || c == QLatin1Char('y');
            m = m || c == QLatin1Char('m');
            d = d || c == QLatin1Char('d');
        }
        return (y && m) || (m && d);
    };

    QSet<std::uint32_t> bofAt;
    std::vector<std::uint32_t> sheetAt;
    std::uint32_t xfCount = 0, sstCount = 0;
    bool inSst = false;
    // Shared-string walk state: characters of the current string still to come, and
    // how many record boundaries the string has crossed.
    std::uint32_t charsLeft = 0, extraLeft = 0;
    bool wide = false;
    int crossings = 0;
    std::uint32_t stringsLeft = 0;

    // Consumes strings in [at, end). A string whose characters were cut resumes after one flag
    // byte in the CONTINUE, whose bit 0 gives the width of the rest; a string with only runs and
    // extension left resumes without one. A second boundary crossing fails.
    auto walkStrings = [&](qsizetype at, qsizetype end, bool continuation) -> bool {
        if (continuation && charsLeft > 0) {
            if (++crossings > 1)
                return fail(QStringLiteral("共享字符串跨越两个以上的记录"));
            if (at >= end)
                return fail(QStringLiteral("共享字符串表已损坏"));
            wide = (static_cast<unsigned char>(s[at]) & 1) != 0;
            ++at;
        } else if (continuation && extraLeft > 0) {
            if (++crossings > 1)
                return fail(QStringLiteral("共享字符串跨越两个以上的记录"));
        }
        for (;;) {
            if (charsLeft > 0) {
                const qsizetype need = static_cast<qsizetype>(charsLeft) * (wide ? 2 : 1);
                if (at + need > end) {
                    // Only whole characters are counted as read: 10 wide characters with 7 bytes
                    // left take 3 and carry 7.
                    const qsizetype have = (end - at) / (wide ? 2 : 1);
                    charsLeft -= static_cast<std::uint32_t>(have);
                    return true; // continues in the next record
                }
                at += need;
                charsLeft = 0;
            }
            // The extra bytes (4 per formatting run, plus the extension length) are skipped the
            // same way and may also carry into the next record.
            if (extraLeft > 0) {
                if (at + extraLeft > end) {
                    extraLeft -= static_cast<std::uint32_t>(end - at);
                    return true;
                }
                at += extraLeft;
                extraLeft = 0;
            }
            // Stops when every announced string is read or the record is used up with nothing
            // carried.
            if (stringsLeft == 0 || at >= end)
                return true;
            // A new string: its header must lie in this record.
            if (at + 3 > end)
                return fail(QStringLiteral("共享字符串表已损坏"));
            const std::uint16_t n = U16(s, at);
            const std::uint8_t flags = static_cast<std::uint8_t>(s[at + 2]);
            at += 3;
            std::uint32_t runs = 0, ext = 0;
            if (flags & 0x08) {
                if (at + 2 > end)
                    return fail(QStringLiteral("共享字符串表已损坏"));
                runs = U16(s, at);
                at += 2;
            }
            if (flags & 0x04) {
                if (at + 4 > end)
                    return fail(QStringLiteral("共享字符串表已损坏"));
                ext = U32(s, at);
                at += 4;
            }
            if (n == 0)
                return fail(QStringLiteral("空的共享字符串"));
            // Keeps runs * 4 + ext within 31 bits, so extraLeft cannot overflow.
            if (ext > 0x7FFFFFFF || runs * 4ull + ext > 0x7FFFFFFF)
                return fail(QStringLiteral("共享字符串表已损坏"));
            wide = (flags & 1) != 0;
            charsLeft = n;
            extraLeft = runs * 4 + ext;
            crossings = 0;
            --stringsLeft;
        }
    };

    qsizetype pos = 0;
    // Fewer than 4 trailing bytes are ignored; a length past kMaxRecord or past the end of the
    // stream fails with the record's offset.
    while (pos + 4 <= s.size()) {
        const std::uint16_t type = U16(s, pos);
        const std::uint16_t len = U16(s, pos + 2);
        const qsizetype body = pos + 4;
        if (len > kMaxRecord || body + len > s.size())
            return fail(QStringLiteral("偏移 %1 处的记录超出工作簿流的末尾").arg(pos));
        auto need = [&](qsizetype n) { return len >= n; };
        // Any record other than CONTINUE closes the table, so a string or count still open at that
        // point fails.
        if (type != 0x003C) {
            // The table ends here: libfreexl reads every string it announced, with its
            // formatting runs and extension, from the table's own records, so a string or a
            // count that runs past them would have it read past its buffer.
            if (inSst && (charsLeft > 0 || extraLeft > 0 || stringsLeft > 0))
                return fail(QStringLiteral("共享字符串表在字符串中间结束"));
            inSst = false;
        }
        switch (type) {
        case 0x0809: // BOF
            bofAt.insert(static_cast<std::uint32_t>(pos));
            break;
        case 0x0085: { // BOUNDSHEET
            if (!need(8))
                return fail(QStringLiteral("工作表记录已损坏"));
            // The sheet's BOF offset is at body, the name length at body + 6, and BIFF8 adds a
            // flag byte choosing the width. Five wide characters need 2 + 10 bytes, so len must be
            // at least 18.
            const std::uint8_t n = static_cast<std::uint8_t>(s[body + 6]);
            const qsizetype nameBytes =
                biff8 ? 2 + n * ((static_cast<std::uint8_t>(s[body + 7]) & 1) ? 2 : 1) : 1 + n;
            if (n == 0 || 6 + nameBytes > len)
                return fail(QStringLiteral("工作表名称已损坏"));
            sheetAt.push_back(U32(s, body));
            break;
        }
        case 0x0200: { // DIMENSIONS
            std::uint32_t rowFirst, rowEnd, colFirst, colEnd;
            if (biff8) {
                if (!need(12))
                    return fail(QStringLiteral("工作表范围已损坏"));
                rowFirst = U32(s, body);
                rowEnd = U32(s, body + 4);
                colFirst = U16(s, body + 8);
                colEnd = U16(s, body + 10);
            } else {
                if (!need(8))
                    return fail(QStringLiteral("工作表范围已损坏"));
                rowFirst = U16(s, body);
                rowEnd = U16(s, body + 2);
                colFirst = U16(s, body + 4);
                colEnd = U16(s, body + 6);
            }
            // Row and column ends up to 65536 and 256 pass, and each first must not exceed its
            // end.
            if (rowEnd > 65536 || colEnd > 256 || rowFirst > rowEnd || colFirst > colEnd)
                return fail(QStringLiteral("工作表范围超出 A1:IV65536"));
            break;
        }
        case 0x00E0: // XF
            // Records are capped at 8192; xfFormat's index is the XF number cells refer to, and
            // the format number is 0 when the body is shorter than 4.
            if (++xfCount > 8192)
                return fail(QStringLiteral("单元格格式多于可读取的数量"));
            xfFormat.push_back(need(4) ? U16(s, body + 2) : 0);
            break;
        case 0x041E: // FORMAT
            // BIFF8: format number at body, character count at +2, flags at +4; the text starts
            // after the optional run count and extension bytes.
            if (biff8) {
                if (!need(5))
                    return fail(QStringLiteral("数字格式已损坏"));
                const std::uint16_t n = U16(s, body + 2);
                const std::uint8_t flags = static_cast<std::uint8_t>(s[body + 4]);
                qsizetype at = 5 + ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0);
                if (n == 0 || at + static_cast<qsizetype>(n) * ((flags & 1) ? 2 : 1) > len)
                    return fail(QStringLiteral("数字格式已损坏"));
                QString code;
                for (std::uint16_t k = 0; k < n; ++k)
                    code.append((flags & 1) ? QChar(U16(s, body + at + 2 * k))
                                            : QChar::fromLatin1(s[body + at + k]));
                if (isDateFormat(code))
                    dateFormats.insert(U16(s, body));
            } else if (!need(3) || 3 + static_cast<std::uint8_t>(s[body + 2]) > len) {
                return fail(QStringLiteral("数字格式已损坏"));
            } else if (isDateFormat(QString::fromLatin1(
                           s.mid(body + 3, static_cast<std::uint8_t>(s[body + 2]))))) {
                dateFormats.insert(U16(s, body));
            }
            break;
        case 0x0204: // LABEL
            // BIFF8 needs 9 header bytes plus characters whose width comes from bit 0 at +8; BIFF5
            // needs 8 plus the byte count at +6.
            if (biff8) {
                if (!need(9))
                    return fail(QStringLiteral("文本单元格已损坏"));
                const std::uint16_t n = U16(s, body + 6);
                if (9 + static_cast<qsizetype>(n) *
                            ((static_cast<std::uint8_t>(s[body + 8]) & 1) ? 2 : 1) >
                    len)
                    return fail(QStringLiteral("文本单元格已损坏"));
            } else if (!need(8) || 8 + U16(s, body + 6) > len) {
                return fail(QStringLiteral("文本单元格已损坏"));
            }
            break;
        case 0x0203: { // NUMBER
            if (!need(14))
                return fail(QStringLiteral("数字单元格已损坏"));
            // XF at +4; the double is assembled little-endian from bytes +6 to +13.
            const std::uint64_t bits = static_cast<std::uint64_t>(U32(s, body + 6)) |
                                       (static_cast<std::uint64_t>(U32(s, body + 10)) << 32);
            double value;
            std::memcpy(&value, &bits, sizeof value);
            if (absurdDate(U16(s, body + 4), value))
                return fail(QStringLiteral("日期超出 9999 年"));
            break;
        }
        case 0x027E: // RK
            if (!need(10))
                return fail(QStringLiteral("数字单元格已损坏"));
            if (absurdDate(U16(s, body + 4), rkValue(U32(s, body + 6))))
                return fail(QStringLiteral("日期超出 9999 年"));
            break;
        case 0x00FD: // LABELSST
            if (!need(10))
                return fail(QStringLiteral("文本单元格已损坏"));
            break;
        case 0x00BD: // MULRK
            // After row and first column come 6-byte (XF, RK) pairs and a closing 2-byte column,
            // so a 24-byte body holds 3 pairs.
            if (!need(6) || (len - 6) % 6 != 0)
                return fail(QStringLiteral("数字单元格已损坏"));
            for (qsizetype at = body + 4; at + 6 <= body + len - 2; at += 6)
                if (absurdDate(U16(s, at), rkValue(U32(s, at + 2))))
                    return fail(QStringLiteral("日期超出 9999 年"));
            break;
        case 0x0205: // BOOLERR
            if (!need(8))
                return fail(QStringLiteral("单元格已损坏"));
            break;
        case 0x00FC: // SST
            // Only in BIFF8, and only once per stream; the count read at +4 is capped at 1048576,
            // and strings start at +8.
            if (!biff8 || !need(8) || sstCount != 0)
                return fail(QStringLiteral("共享字符串表已损坏"));
            sstCount = U32(s, body + 4);
            if (sstCount > 1024 * 1024)
                return fail(QStringLiteral("共享字符串表过大"));
            stringsLeft = sstCount;
            charsLeft = extraLeft = 0;
            inSst = true;
            if (!walkStrings(body + 8, body + len, false))
                return false;
            break;
        case 0x003C: // CONTINUE
            // Outside the table, CONTINUE records are skipped.
            if (inSst && !walkStrings(body, body + len, true))
                return false;
            break;
        default:
            break;
        }
        pos = body + len;
    }
    // A stream that ends inside the table fails as well.
    if (charsLeft > 0 || extraLeft > 0 || stringsLeft > 0)
        return fail(QStringLiteral("共享字符串表在字符串中间结束"));
    // Each sheet offset must equal the offset of a BOF record seen in the walk.
    for (std::uint32_t at : sheetAt)
        if (!bofAt.contains(at))
            return fail(QStringLiteral("工作表记录指向工作簿流之外"));
    return true;
}

bool CheckWorkbookFile(const QString& path, QString& problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
        return false;
    }
    // Files over 0x7FFFFFFF bytes are refused before readAll; an open failure reports QFile's own
    // error text.
    if (file.size() > 0x7FFFFFFF) {
        problem = QStringLiteral("文件过大");
        return false;
    }
    return CheckWorkbookImage(file.readAll(), problem);
}

} // namespace xls
