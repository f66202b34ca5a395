#pragma once
// Which relay a page's results and questions are about: what the engine identified, with the
// name the main window shows and where the relay connected from.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace lanpanel::ui {

struct RelayIdentity {
    QByteArray model, version; // as the relay reports them
    std::uint16_t series = 0;
    QString shownModel; // the model as the main window shows it
    QString ip;         // where the relay connected from
    int station = -1;   // the station address in use; -1 = unknown
};

using IdentityFn = std::function<RelayIdentity()>;

// What the engine identified; the rest is filled in by whoever knows it.
inline RelayIdentity IdentifiedRelay(const QByteArray& model, const QByteArray& version,
                                     std::uint16_t series) {
    RelayIdentity id;
    id.model = model;
    id.version = version;
    id.series = series;
    return id;
}

// Whether two identities are the same relay: its address, model and series.
inline bool SameRelay(const RelayIdentity& a, const RelayIdentity& b) {
    return a.ip == b.ip && a.model == b.model && a.series == b.series;
}

// "PQ4821（IP 127.0.0.1，站地址 1）": the relay as a question names it.
QString DescribeRelay(const RelayIdentity& id);

} // namespace lanpanel::ui
