#include "app_look.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

namespace lanpanel::ui {

void ApplyLanpanelLook(QApplication& app) {
    QFont font = app.font();
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSize(9);
    app.setFont(font);

    QPalette pal = app.palette();
    pal.setColor(QPalette::Window, QColor(244, 244, 244));
    pal.setColor(QPalette::Button, QColor(244, 244, 244));
    pal.setColor(QPalette::WindowText, QColor(100, 100, 0));
    // A greyed field still says something the engineer reads (the running zone, a value kept
    // from before): the style's pale grey (#BEBEBE, 1.6:1 on the window) cannot be read on
    // site, #666666 reaches 5:1 on the window and the field backgrounds and still looks greyed.
    const QColor disabledText(0x66, 0x66, 0x66);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, disabledText);
    app.setPalette(pal);
}

} // namespace lanpanel::ui
