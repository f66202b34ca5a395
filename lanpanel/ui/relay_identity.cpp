/*
 * Names a relay in one line for questions and messages.
 */
#include "relay_identity.h"

#include "common/support/gbk.h"

#include <QStringList>

namespace lanpanel::ui {

QString DescribeRelay(const RelayIdentity& id) {
    // Prefers the name the main window shows, then the reported model decoded from GBK. The
    // address parts are added only when known, so station 1 with no IP reads "model（站地址 1）".
    QString model = id.shownModel.isEmpty() ? support::FromGbk(id.model).trimmed() : id.shownModel;
    if (model.isEmpty())
        model = QStringLiteral("（型号未知）");
    QStringList where;
    if (!id.ip.isEmpty())
        where << QStringLiteral("IP %1").arg(id.ip);
    if (id.station >= 0)
        where << QStringLiteral("站地址 %1").arg(id.station);
    return where.isEmpty()
               ? model
               : QStringLiteral("%1（%2）").arg(model, where.join(QStringLiteral("，")));
}

} // namespace lanpanel::ui
