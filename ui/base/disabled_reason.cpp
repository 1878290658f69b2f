/*
 * Swaps an action's tips for a reason while it is disabled and puts them back on enabling. The
 * saved tips live in two dynamic properties of the action, and the tool tip one also marks that a
 * reason is showing, so both are written and cleared together.
 */
#include "ui/base/disabled_reason.h"

#include <QAction>
#include <QCoreApplication>
#include <QString>
#include <QVariant>

namespace pelmar::ui::base {
namespace {

// The tips the action had before it was disabled with a reason.
constexpr char kToolTip[] = "pelmar_enabled_tool_tip";
constexpr char kStatusTip[] = "pelmar_enabled_status_tip";

}  // namespace

void set_enabled_with_reason(QAction* action, bool enabled, const QString& reason) {
    if (!action) return;
    const bool reasoned = action->property(kToolTip).isValid();
    if (enabled) {
        if (reasoned) {
            action->setToolTip(action->property(kToolTip).toString());
            action->setStatusTip(action->property(kStatusTip).toString());
            // Setting an invalid QVariant removes a dynamic property, so the next disabling saves
            // the tips afresh.
            action->setProperty(kToolTip, QVariant());
            action->setProperty(kStatusTip, QVariant());
        }
        action->setEnabled(true);
        return;
    }
    // Without this test, disabling twice would save the first reason as the tip to restore.
    if (!reasoned) {
        action->setProperty(kToolTip, action->toolTip());
        action->setProperty(kStatusTip, action->statusTip());
    }
    action->setToolTip(reason);
    action->setStatusTip(reason);
    action->setEnabled(false);
}

QString needs_a_document(const QAction* action) {
    QString name = action ? action->text() : QString();
    name.remove(QLatin1Char('&'));
    // 0x2026 is the one-character ellipsis: "&Merge…" becomes "Merge".
    if (name.endsWith(QChar(0x2026))) name.chop(1);
    return QCoreApplication::translate("DisabledReason", "%1: open a document first").arg(name);
}

}  // namespace pelmar::ui::base
