#pragma once

class QAction;
class QString;

namespace pelmar::ui::base {

// Enables or disables `action` so that, while disabled, its tool tip and status tip carry `reason` (a toolbar
// button and a menu entry show the tool tip on hover, which is where a user asks why nothing happens). The
// tips the action had before are kept on the action and come back when it is enabled again.
void set_enabled_with_reason(QAction* action, bool enabled, const QString& reason);

// The reason of an entry that needs an open document: "Save: open a document first".
QString needs_a_document(const QAction* action);

}  // namespace pelmar::ui::base
