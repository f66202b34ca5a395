/*
 * Reads and writes the bus list file. Reading goes through support::Profile, with AddressList
 * parsing the comma-separated keys. Writing builds the whole file text in memory and hands it to
 * QSaveFile, so a failed write does not replace the old file.
 */
#include "companel/config/bus_list.h"

#include "common/support/appdir.h"
#include "common/support/profile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>

namespace companel {

namespace {

// Keeps valid addresses in the order they first appear, without sorting. Example: "2, 1,x,300,2"
// gives {2, 1}.
std::vector<std::uint8_t> AddressList(const QByteArray& text) {
    std::vector<std::uint8_t> out;
    for (const QByteArray& part : text.split(',')) {
        bool ok = false;
        const int a = part.trimmed().toInt(&ok);
        if (ok && a >= kFirstBusAddress && a <= kLastBusAddress &&
            std::find(out.begin(), out.end(), static_cast<std::uint8_t>(a)) == out.end())
            out.push_back(static_cast<std::uint8_t>(a));
    }
    return out;
}

// Address 7 gives the section "Relay7".
QByteArray RelaySection(std::uint8_t address) {
    return "Relay" + QByteArray::number(address);
}

} // namespace

QString DefaultBusListPath() {
    return support::AppPath(QStringLiteral("配置文件/总线装置.ini"));
}

BusList ReadBusList(const QString& path) {
    return ReadBusList(support::Profile::Load(path));
}

BusList ReadBusList(const support::Profile& file) {
    BusList list;
    std::vector<std::uint8_t> addresses = AddressList(file.Value("Bus", "Relays").value_or(""));
    // Sorted, so the entries are by address whatever order the file lists them in.
    std::sort(addresses.begin(), addresses.end());
    const std::vector<std::uint8_t> polled = AddressList(file.Value("Bus", "Polled").value_or(""));
    for (const std::uint8_t a : addresses) {
        BusListEntry e;
        e.address = a;
        e.polled = std::find(polled.begin(), polled.end(), a) != polled.end();
        e.model = QString::fromLatin1(file.Value(RelaySection(a), "Model").value_or(""));
        const std::uint32_t v = file.ReadInt(RelaySection(a), "Version", 0);
        // A stored version that does not fit 16 bits reads as 0, meaning not known.
        e.version = v <= 0xFFFF ? static_cast<std::uint16_t>(v) : 0;
        list.relays.push_back(e);
    }
    // Kept only when the value matches a listed address; anything else leaves selected at 0.
    const std::uint32_t selected = file.ReadInt("Bus", "Selected", 0);
    for (const BusListEntry& e : list.relays)
        if (e.address == selected)
            list.selected = e.address;
    return list;
}

bool WriteBusList(const BusList& list, const QString& path) {
    // Written whole: a list shortened by the engineer leaves no sections of removed relays.
    QStringList relays;
    QStringList polled;
    QByteArray sections;
    for (const BusListEntry& e : list.relays) {
        relays << QString::number(e.address);
        if (e.polled)
            polled << QString::number(e.address);
        sections += "[" + RelaySection(e.address) + "]\r\n";
        sections += "Model=" + e.model.toLatin1() + "\r\n";
        sections += "Version=" + QByteArray::number(e.version) + "\r\n";
    }
    QByteArray text = "[Bus]\r\n";
    // Both keys list addresses in the order of list.relays, joined by commas. An empty list writes
    // an empty value.
    text += "Relays=" + relays.join(u',').toLatin1() + "\r\n";
    text += "Polled=" + polled.join(u',').toLatin1() + "\r\n";
    text += "Selected=" + QByteArray::number(list.selected) + "\r\n";
    text += sections;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    // Replaces the file only when commit succeeds. Commit also reports write errors.
    return file.commit();
}

} // namespace companel
