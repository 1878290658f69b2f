#pragma once

#include <QHash>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <optional>

#include "bus/handler.h"

namespace pelmar {

class IPdfBridge;

// A family of commands that differ only in one word (a language, a filter, an export format).
using IdNames = QHash<CommandId, QString>;

// The word `table` holds for `id`, if any.
std::optional<QString> name_for(const IdNames& table, CommandId id);

namespace ui_state {
class UIStateManager;
}

// Shared shape of the tool-family handlers (forms, text recognition, signatures, image editing, comparison).
// A command the family cannot carry out answers ok false with a reason (unavailable()) and changes nothing.
// Before each command the bridge of the tab concerned replaces the construction bridge (when
// that tab has one); the default page is the ACTIVE tab's current page, which is what a menu without a page
// means. GUI thread only; signals are emitted synchronously from on_signal.
class ToolHandlerBase : public QObject, public IHandler {
    Q_OBJECT
public:
    // Neither pointer is owned; a null bridge is replaced by the default bridge "pdfium". `state` may be
    // null.
    ToolHandlerBase(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);

    // Resolves the tab concerned, then runs dispatch(). Ids without an operation succeed and change nothing.
    HandlerResult on_signal(const Signal& s) final;

    // The tab of the command being (or last) handled; 0 when it named none and no tab was active.
    int command_tab() const { return tab_; }

protected:
    // The handler's own operations, selected by the command id alone.
    virtual HandlerResult dispatch(const Signal& s) = 0;

    // The bridge of the tab concerned holds an open document.
    bool has_document() const;
    // The active tab's current page; 0 without a store.
    int current_page() const;
    // The current page of the tab concerned (of the active tab when the command named none); 0 without a
    // store.
    int tab_current_page() const;
    // Marks the tab concerned modified (the active tab when the command names none); nothing without a store.
    void mark_modified() const;
    // Marks tab `tab` modified (the active tab for 0); for work that finishes after its command.
    void mark_tab_modified(int tab) const;

    // Payload readers with the defaults every operation uses: empty text, 0 for a value that does not
    // convert, an empty rectangle, and current_page() for a missing "page".
    static QString text(const Signal& s, const QString& key);
    static double number(const Signal& s, const QString& key);
    static QRectF rect(const Signal& s);
    int page(const Signal& s) const;

    // The answer of a command this program cannot carry out: ok false with `reason`; nothing is changed or
    // marked modified.
    static HandlerResult unavailable(const QString& reason);

    IPdfBridge* bridge() const { return bridge_; }
    // The UI state store; may be null.
    ui_state::UIStateManager* state() const { return state_; }

private:
    IPdfBridge* own_bridge_;
    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
    int tab_ = 0;
};

}  // namespace pelmar
