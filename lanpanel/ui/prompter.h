#pragma once
// The message boxes of lanpanel go through one object, so the windows can be driven by tests
// without a box waiting for a click.

#include "lanpanel/engine/protocol_engine.h"

#include <QString>

class QWidget;

namespace lanpanel::ui {

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void Inform(QWidget* parent, const QString& text, const QString& title,
                        MessageIcon icon) = 0;
    // OK and Cancel; true for OK.
    virtual bool AskOkCancel(QWidget* parent, const QString& text, const QString& title) = 0;
    // The question before a write to the relay: OK and Cancel, where Enter (the default) cancels,
    // so a key pressed by habit sends nothing. True for OK.
    virtual bool ConfirmWrite(QWidget* parent, const QString& text, const QString& title) {
        return AskOkCancel(parent, text, title);
    }
};

// The real boxes.
class BoxPrompter : public Prompter {
public:
    void Inform(QWidget* parent, const QString& text, const QString& title,
                MessageIcon icon) override;
    bool AskOkCancel(QWidget* parent, const QString& text, const QString& title) override;
    bool ConfirmWrite(QWidget* parent, const QString& text, const QString& title) override;
};

// The caption of boxes that bring none of their own.
inline const QString kProgramCaption = QStringLiteral("运维终端");

} // namespace lanpanel::ui
