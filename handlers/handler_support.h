#pragma once

#include <QVariantMap>

#include "bus/signal.h"

namespace pelmar {

class IPdfBridge;

namespace ui_state {
class UIStateManager;
}

// The tab a command acts on: payload "tab_id" when above 0, else the Signal's tab when above 0, else the
// store's active tab when above 0; 0 when none of them names a tab (or there is no store to ask).
int resolve_command_tab(const Signal& s, const ui_state::UIStateManager* state);

// The bridge a handler keeps from construction: `bridge` itself, or the default bridge registered under the
// name "pdfium" when `bridge` is null (null again when none is registered).
IPdfBridge* construction_bridge_or_default(IPdfBridge* bridge);

// Results in the shape every handler answers with: success with optional data, or failure with a short text.
HandlerResult ok_result(const QVariantMap& data = {});
HandlerResult error_result(const QString& error);
// The failure a command that needs a document answers when its tab has none.
HandlerResult no_document();
// What such a command's error signal says, and the error text of its answer.
inline const QString kNoDocumentMessage = QStringLiteral("No document open");
inline const QString kNoDocumentError = QStringLiteral("No document");

}  // namespace pelmar
