/*
 * Routes commands, each known by an id, to the handlers that the loaded table lists for it. Set-up
 * fills two maps, rows by id and handlers by key, which meet only at dispatch, so either may be
 * filled first. A dispatch finds the row, checks the issuer's name, packs the call into one signal
 * and hands it to the listed handlers that are registered. One path logs and drops the answers;
 * the other catches exceptions, merges the answers into one result and reports through Qt signals.
 */
#include "bus/command_router.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>

#include <exception>

#include "support/logging/log_categories.h"

namespace pelmar {

using namespace Qt::StringLiterals;

namespace {

// Issuers that every row admits, whatever its own list says. Compared case-sensitively.
const QSet<QString>& trusted_sources() {
    // Built once, on the first check that gets this far. Case matters: "Cli" is in the set but
    // "cli" is not, so DOC_OPEN admits "cli" through its own list, which holds "Cli", while
    // DOC_SAVE refuses it.
    static const QSet<QString> names{
        u"ViewMenu"_s,
        u"FileMenu"_s,
        u"EditMenu"_s,
        u"ToolsMenu"_s,
        u"CommentMenu"_s,
        // The Comments menu and the zoom toolbar issue under these names; without them every Comments entry
        // and the zoom toolbar's buttons (all but its typed zoom) would be refused.
        u"CommentsMenu"_s,
        u"ZoomToolbar"_s,
        u"MarkupMenu"_s,
        u"PageMenu"_s,
        u"WindowMenu"_s,
        u"HelpMenu"_s,
        u"MemoryMenu"_s,
        u"WebMenu"_s,
        u"Menu"_s,
        u"MainMenu"_s,
        u"ContextMenu"_s,
        u"Shortcut"_s,
        u"ShortcutRegistry"_s,
        u"Keyboard"_s,
        u"RecentMenu"_s,
        u"Drop"_s,
        u"TabManager"_s,
        u"AutoDetect"_s,
        u"AutoHighlight"_s,
        u"CommentPanel"_s,
        u"ThumbnailPanel"_s,
        u"AnnotationPanel"_s,
        u"SearchPanel"_s,
        u"TagSidebar"_s,
        u"BookmarkPanel"_s,
        u"Viewer"_s,
        u"ViewerWidget"_s,
        u"TextEditor"_s,
        u"TextCursor"_s,
        u"Selection"_s,
        u"Mouse"_s,
        u"Wheel"_s,
        u"API"_s,
        u"Plugin"_s,
        u"Toolbar"_s,
        u"Handler"_s,
        u"StatusBarHandler"_s,
        u"SettingsDialog"_s,
        u"main-cli"_s,
        u"Cli"_s,
        u"CLI"_s,
        u"ipc"_s,
        u"IPC"_s,
    };
    return names;
}

// Wall-clock time. issue() subtracts two readings, so 1000 at the start and 1012 at the end give
// 12, and a call within one millisecond can give 0.
qint64 now_ms() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Runs one handler for `issue`, turning anything it throws into a failed result.
HandlerResult call_guarded(IHandler* handler, const QString& key, const Signal& s) {
    // The key goes into the message because issue() joins the errors of several handlers: one
    // registered as "print" that throws "disk full" yields "Exception in print: disk full".
    try {
        return handler->on_signal(s);
    } catch (const std::exception& e) {
        const char* what = e.what();
        return HandlerResult{
            false, u"Exception in "_s + key + u": "_s + QString::fromUtf8(what ? what : ""), {}, 0};
    } catch (...) {
        return HandlerResult{false, u"Unknown exception in "_s + key, {}, 0};
    }
}

}  // namespace

CommandRouter::CommandRouter(QObject* parent) : QObject(parent) {
    // Registered under the qualified names that the header's signals and slots spell out, so that
    // queued connections can copy these arguments by type name.
    qRegisterMetaType<pelmar::Signal>("pelmar::Signal");
    qRegisterMetaType<pelmar::CommandId>("pelmar::CommandId");
    qRegisterMetaType<pelmar::TabId>("pelmar::TabId");
}

CommandRouter::~CommandRouter() = default;

void CommandRouter::load_contracts(const QList<SignalContract>& rows) {
    contracts_.clear();
    contracts_.reserve(rows.size());
    for (const SignalContract& row : rows) {
        if (row.id == 0) continue;
        contracts_.insert(row.id, row);
    }
}

void CommandRouter::register_handler(const QString& key, IHandler* handler) {
    if (!handler || key.isEmpty()) return;
    handlers_.insert(key, handler);
}

IHandler* CommandRouter::get_handler(const QString& key) const {
    return handlers_.value(key, nullptr);
}

IHandler* CommandRouter::find_handler(const QString& key) const {
    return get_handler(key);
}

const SignalContract* CommandRouter::lookup(CommandId id) const {
    const auto it = contracts_.constFind(id);
    return it == contracts_.cend() ? nullptr : &it.value();
}

const SignalContract* CommandRouter::find_contract(CommandId id) const {
    return lookup(id);
}

bool CommandRouter::validate_id(CommandId id) const {
    return id != 0 && contracts_.contains(id);
}

QStringList CommandRouter::handler_names() const {
    return handlers_.keys();
}

bool CommandRouter::check_source(const SignalContract& row, const QString& source) const {
    if (row.from.isEmpty()) return true;
    if (trusted_sources().contains(source)) return true;
    if (row.from.contains(source, Qt::CaseSensitive)) return true;
    // This looser test also accepts whatever the exact one above accepts, so letter case cannot
    // keep out a name that the row lists: "toolbar" passes where "Toolbar" is listed.
    return row.from.contains(source, Qt::CaseInsensitive);
}

void CommandRouter::issue_async(CommandId id, TabId tab, const QString& source, const QVariantMap& payload) {
    qCInfo(ui_log) << "[Router] issue_async:"
                   << "id:" << id << "source:" << source;
    const SignalContract* row = lookup(id);
    if (!row) {
        qCWarning(ui_log) << "[Router] NO CONTRACT for id:" << id;
        return;
    }
    const Signal s{id, tab, source, payload};
    if (!check_source(*row, source)) {
        qCWarning(ui_log) << "[Router] SOURCE REJECTED:"
                          << "source=" << source << "allowed=" << row->from;
        return;
    }
    // A handler may issue a nested command; copying the list keeps this loop valid even if that reloads the
    // table.
    const QStringList to = row->to;
    qCInfo(ui_log) << "[Router] contract->to:" << to;
    int called = 0;
    for (const QString& key : to) {
        IHandler* handler = handlers_.value(key, nullptr);
        if (!handler) {
            qCWarning(ui_log) << "[Router] NO HANDLER:" << key << "— available:" << handler_names();
            continue;
        }
        qCInfo(ui_log) << "[Router] dispatching to:" << key;
        (void)handler->on_signal(s);
        ++called;
    }
    if (called > 0) {
        qCInfo(ui_log) << "[Router] dispatched to:" << called << "handlers";
    } else {
        qCWarning(ui_log) << "[Router] NO HANDLERS DISPATCHED for id:" << id;
    }
}

HandlerResult CommandRouter::issue(CommandId id, TabId tab, const QString& source,
                                   const QVariantMap& payload) {
    const qint64 start = now_ms();
    if (!validate_id(id)) return HandlerResult{};
    const SignalContract* row = lookup(id);
    // The name and, below, the handler list are copied out of the row before any handler runs;
    // after that the row pointer is not read again.
    const QString name = row->name;
    if (!check_source(*row, source)) {
        const QString reason = u"Source '"_s + source + u"' not allowed for "_s + name;
        emit failed(id, reason);
        return HandlerResult{false, reason, {}, now_ms() - start};
    }
    const Signal s{id, tab, source, payload};
    // Starts as ok because the loop can only clear the flag. A run that calls nobody is turned
    // into a failure after the loop.
    HandlerResult combined{true, {}, {}, 0};
    const QStringList to = row->to;
    int called = 0;
    for (const QString& key : to) {
        IHandler* handler = handlers_.value(key, nullptr);
        // A missing handler is passed over without a trace in the result as long as another one
        // runs: for EDIT_UNDO with only "edit" registered, the answer is that of "edit" alone.
        if (!handler) continue;
        const HandlerResult r = call_guarded(handler, key, s);
        ++called;
        if (!r.ok) combined.ok = false;
        // Error text is collected whether or not the handler answered ok, so a result can be ok
        // and still carry text. Texts "a" and "b" become "a; b".
        if (!r.error.isEmpty()) {
            if (!combined.error.isEmpty()) combined.error += u"; "_s;
            combined.error += r.error;
        }
        for (auto it = r.data.cbegin(); it != r.data.cend(); ++it) combined.data.insert(it.key(), it.value());
    }
    if (called > 0) {
        emit dispatched(s);
    } else {
        combined.ok = false;
        combined.error = u"No handlers registered for: "_s + name;
    }
    // Read after the signal went out, so the time includes slots connected directly to
    // `dispatched`, not just the handlers.
    combined.elapsed_ms = now_ms() - start;
    return combined;
}

void CommandRouter::receive_command(CommandId id, TabId tab, const QString& source,
                                    const QVariantMap& payload) {
    issue_async(id, tab, source, payload);
}

}  // namespace pelmar
