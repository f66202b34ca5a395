#pragma once
// The line-up file an audit visits: which relays, how to reach them, what each must hold.

#include <QString>
#include <vector>

namespace relayctl {

// One relay of a line-up file.
struct LineupEntry {
    QString name;   // the section name, or "第N台" / "relay N" when the file gives none
    QString family; // "vkd" or "pq"
    QString target; // vkd: port number; pq: IP address
    int address = 0;
    QString file; // absolute path
    int zone = 1; // pq only
};

// The line-up from a small INI file (one section per relay: family, port or ip, address,
// file, zone) or a CSV file (header family,target,address,file[,zone][,name]). Relative file
// names are taken from the line-up's folder. False with the reason.
bool ReadLineup(const QString& path, std::vector<LineupEntry>* entries, QString* error);

} // namespace relayctl
