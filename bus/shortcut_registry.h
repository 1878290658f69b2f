#pragma once

#include <QHash>
#include <QJsonObject>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "bus/json_file.h"
#include "bus/signal.h"

class QShortcut;
class QWidget;

namespace pelmar {

class CommandRouter;

// Groups of bindable commands, for display. Values outside File..Custom display as "Other".
enum class ShortcutCategory : int {
    File = 0,
    Edit = 1,
    View = 2,
    Navigation = 3,
    Tools = 4,
    Comments = 5,
    Tabs = 6,
    Window = 7,
    Help = 8,
    Debug = 9,
    Custom = 10,
};

// One bindable command. `customized` is true exactly when the user's binding differs from the default
// (including a command left unbound because another command took its key).
struct ShortcutInfo {
    CommandId id = 0;
    QString name;
    QString description;
    ShortcutCategory category = ShortcutCategory::Custom;
    QKeySequence default_seq;
    QKeySequence current_seq;
    bool customized = false;
};

// The model of the keyboard shortcuts: one record per bindable command, the key -> command map, the
// QShortcuts that `apply` installs for registry-scope keys, and the user's overrides file. Not a singleton;
// GUI thread only. Id 0 is "no command": lookup returns it for an unbound key and no record or binding is
// made for it. Pitfall: a change of a binding reaches the installed QShortcuts only through a later apply on
// another widget.
class ShortcutRegistry : public QObject {
    Q_OBJECT
public:
    explicit ShortcutRegistry(QObject* parent = nullptr);
    ~ShortcutRegistry() override;

    // The record's current key, or empty.
    QKeySequence current(CommandId id) const;
    // The record's default key, or empty.
    QKeySequence default_sequence(CommandId id) const;
    // Whether the user's binding differs from the default; false without a record.
    bool is_customized(CommandId id) const;
    // The command `seq` triggers, or 0.
    CommandId lookup(const QKeySequence& seq) const;
    // The keys registered for `id` (no duplicates), or empty.
    QList<QKeySequence> shortcuts_for(CommandId id) const;
    // Every record other than `except_id` whose current key is `seq`; empty for an empty sequence.
    QList<CommandId> conflicts_for(const QKeySequence& seq, CommandId except_id) const;
    // Every non-empty key that is the current key of two or more records, each once.
    QList<QKeySequence> conflicts() const;
    // Copies of the records of `category`, in no particular order.
    QList<ShortcutInfo> by_category(ShortcutCategory category) const;
    // Copies of all records, in no particular order.
    QList<ShortcutInfo> all_info() const;
    // Translated display name; "Other" for a value outside the enumeration.
    static QString category_name(ShortcutCategory category);
    // File .. Debug in value order (Custom left out).
    static QList<ShortcutCategory> all_categories();

    // Stores a fresh record with `seq` as default and current key, replacing any record of `id` whole, then
    // binds the key unless another command holds it (shortcut_conflict; the record still shows `seq`).
    // Nothing for id 0; an empty `seq` makes a record without a key.
    void register_with_meta(CommandId id, const QKeySequence& seq, const QString& name,
                            const QString& description, ShortcutCategory category);
    // Binds `seq` to `id` without touching records. Nothing for an empty key or id 0; a key held by another
    // command emits shortcut_conflict and changes nothing.
    void register_shortcut(const QKeySequence& seq, CommandId id);
    // Removes `seq` from the key map; records untouched, no signal.
    void unregister_shortcut(const QKeySequence& seq);
    // The user's change of one binding. False for an unknown id or an empty `seq` (clearing is not possible
    // here). When other commands hold `seq`: with take_over they become unbound and customized
    // (shortcut_changed with an empty key for each, before the one for `id`); without it shortcut_conflict is
    // emitted and false returned.
    bool assign(CommandId id, const QKeySequence& seq, bool take_over);
    // The user's removal of a binding: the command keeps no key (customized when its default has one, so the
    // overrides file remembers the removal) and shortcut_changed is emitted with an empty key. False for an
    // unknown id; nothing changes for a command that has no key.
    bool unbind(CommandId id);
    // Back to the default key; emits shortcut_reset then shortcut_changed, or nothing when already default.
    // Another command holding the default key now loses it (shortcut_changed with an empty key for it first).
    void reset(CommandId id);
    // Every record back to its default; one all_reset signal.
    void reset_all();
    // Rebuilds the key map from the records' current keys. When records share a key, one of them keeps it.
    void rebuild_reverse();
    // Drops every record and binding; installed QShortcuts stay.
    void clear();

    // Loads the 54 bindable commands with their default keys. `contracts` is not read. Emits loaded(54).
    void load_from_contracts(const QList<SignalContract>& contracts);
    // Applies the user's overrides file (command number -> key text; "" leaves the command without a key),
    // entry by entry: an entry with a bad name, an unknown command, a value that is not key text, or a second
    // entry for one command is ignored and its command keeps its key; a file that does not parse as a whole
    // still gives every entry that parses on its own. When two commands end up with one key, the later one
    // (commands the file leaves alone count as first, then the entries in file order) falls back to its
    // default key, or to none. Every such thing is listed in override_problems(). False, changing nothing,
    // when the file does not exist, cannot be read or holds no JSON object. No signals.
    bool load_user_overrides(const QString& path);
    // Writes one member per customized record ("{}" when none), through a temporary file in the same folder,
    // so a failed write leaves the previous file intact. For the file last loaded that had problems: nothing
    // is written while no binding changed since (the user's file stays byte for byte), and before the first
    // write the file is kept aside as "<path>.bad" (false, writing nothing, when that fails). False when the
    // file cannot be written.
    bool save_user_overrides(const QString& path);
    // One plain sentence for each thing the last load_user_overrides ignored or changed (empty when the file
    // was clean or missing), for telling the user.
    QStringList override_problems() const;
    // Writes the key map (key text -> command id), like save_user_overrides.
    bool save(const QString& path) const;
    // Replaces records and key map by a key map file. False, changing nothing, on an unreadable or non-object
    // file.
    bool load(const QString& path);
    // Installs QShortcuts on `widget` for every registry-scope key; each issues its command through
    // router->issue_async with the widget's "tab_id" property, source "Keyboard" and an empty payload.
    // Null widget or router: warning, no change. The same widget with shortcuts already installed: no-op.
    void apply(QWidget* widget, CommandRouter* router);
    // Installs the current keys again on the widget apply() last used, after bindings changed; nothing when
    // apply() was never called or its widget is gone.
    void reinstall(CommandRouter* router);

signals:
    void shortcut_registered(const QKeySequence& seq, pelmar::CommandId id);
    void shortcut_conflict(const QKeySequence& seq, pelmar::CommandId holder, pelmar::CommandId requester);
    void loaded(int count);
    void shortcut_changed(pelmar::CommandId id, const QKeySequence& new_seq);
    void shortcut_reset(pelmar::CommandId id);
    void all_reset();

private:
    void apply_override_entries(const QList<json_file::Member>& members);
    QJsonObject overrides_object() const;
    void add_key(CommandId id, const QKeySequence& seq);
    void release_key(CommandId id, const QKeySequence& seq);
    void drop_installed();
    // Leaves each of `holders` without a key (customized, shortcut_changed with an empty key).
    void take_key_from(const QList<CommandId>& holders);

    QHash<QKeySequence, CommandId> key_to_id_;
    QHash<CommandId, QList<QKeySequence>> id_to_keys_;
    QHash<CommandId, ShortcutInfo> infos_;
    QList<QPointer<QShortcut>> installed_;
    QPointer<QWidget> applied_widget_;
    QString overrides_path_;
    QStringList override_problems_;
    QJsonObject loaded_overrides_;
    bool overrides_kept_as_written_ = false;
};

}  // namespace pelmar
