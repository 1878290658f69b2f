/*
 * Keeps which key belongs to which command, lets keys be changed, stores the changes and turns
 * some keys into QShortcut objects. A record in infos_ holds a command's default and current key,
 * while key_to_id_ says which command a key reaches; after a conflict a record can show a key that
 * another command holds. Defaults must be loaded before the user's overrides, because override
 * entries are matched against the records. apply installs what key_to_id_ holds at that moment, so
 * later changes reach the widget through reinstall. An activated shortcut ends in
 * CommandRouter::issue_async.
 */
#include "bus/shortcut_registry.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QShortcut>
#include <QWidget>

#include <algorithm>
#include <limits>

#include "support/logging/log_categories.h"
#include "bus/command_router.h"
#include "bus/json_file.h"
#include "bus/keyboard_policy.h"

namespace pelmar {

using namespace Qt::StringLiterals;

namespace {

// Display name, description and group of one bindable command.
struct ShortcutMeta {
    CommandId id;
    const char* name;
    const char* description;
    ShortcutCategory category;
};

// A decimal member name as a command id; 0 when it is not a plain unsigned number that fits 32 bits.
CommandId id_from_name(const QString& text) {
    // 0 serves as "no command" throughout, so it can double as the failure value. Leading zeros
    // are accepted: "0103" and "103" both give 103.
    if (text.isEmpty()) return 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return 0;
    }
    bool ok = false;
    const uint id = text.toUInt(&ok, 10);
    return ok ? id : 0;
}

// A JSON number as a command id; 0 for anything that is not a whole number in the 32-bit unsigned range.
CommandId id_from_value(const QJsonValue& value) {
    if (!value.isDouble()) return 0;
    const double d = value.toDouble();
    // The negated range test also turns away NaN, and it comes before the casts because casting a
    // double that is out of range is undefined. 103.5 is cut to 103, differs from it and gives 0.
    if (!(d >= 0 && d <= std::numeric_limits<CommandId>::max()) ||
        d != static_cast<double>(static_cast<quint64>(d)))
        return 0;
    return static_cast<CommandId>(d);
}

// True for a sequence whose every key was understood (unknown words parse as Qt::Key_unknown).
bool is_real_key(const QKeySequence& seq) {
    if (seq.isEmpty()) return false;
    for (int i = 0; i < seq.count(); ++i) {
        if (seq[i].key() == Qt::Key_unknown) return false;
    }
    return true;
}

// A key for a message: its text as the menus show it, "no key" when empty.
QString shown_key(const QKeySequence& seq) {
    return seq.isEmpty() ? ShortcutRegistry::tr("no key") : seq.toString(QKeySequence::NativeText);
}

// A value from the file for a message, as JSON text.
QString shown_value(const QJsonValue& value) {
    // Strings are quoted so that a message can tell the text "5" from the number 5.
    if (value.isString()) return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    if (value.isNull()) return QStringLiteral("null");
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) return QString::number(value.toDouble());
    return value.isArray() ? ShortcutRegistry::tr("a list") : ShortcutRegistry::tr("an object");
}

// The tab a keyboard shortcut acts on: the widget's "tab_id" property, 0 when unset or not a valid tab
// number.
TabId tab_of(const QWidget* widget) {
    const QVariant v = widget ? widget->property("tab_id") : QVariant();
    if (!v.isValid()) return 0;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    // The range is checked before the narrowing cast, since a wrapped number would name some other
    // tab.
    if (!ok || n < 0 || n > std::numeric_limits<TabId>::max()) return 0;
    return static_cast<TabId>(n);
}

}  // namespace

ShortcutRegistry::ShortcutRegistry(QObject* parent) : QObject(parent) {}

ShortcutRegistry::~ShortcutRegistry() {
    // The shortcuts are children of the widget and may have gone with it; the QPointer is null
    // then.
    for (const QPointer<QShortcut>& sc : std::as_const(installed_)) {
        if (sc) sc->deleteLater();
    }
}

// An empty result means either that the command has no key or that it has no record.
QKeySequence ShortcutRegistry::current(CommandId id) const {
    const auto it = infos_.constFind(id);
    return it == infos_.cend() ? QKeySequence() : it->current_seq;
}

QKeySequence ShortcutRegistry::default_sequence(CommandId id) const {
    const auto it = infos_.constFind(id);
    return it == infos_.cend() ? QKeySequence() : it->default_seq;
}

bool ShortcutRegistry::is_customized(CommandId id) const {
    const auto it = infos_.constFind(id);
    return it != infos_.cend() && it->customized;
}

CommandId ShortcutRegistry::lookup(const QKeySequence& seq) const {
    // No command is ever stored under id 0, so 0 clearly means that the key is free.
    return key_to_id_.value(seq, 0);
}

QList<QKeySequence> ShortcutRegistry::shortcuts_for(CommandId id) const {
    return id_to_keys_.value(id);
}

// Searches the records, not key_to_id_, so it also finds a command that shows the key without
// holding it. That is why there can be more than one result.
QList<CommandId> ShortcutRegistry::conflicts_for(const QKeySequence& seq, CommandId except_id) const {
    QList<CommandId> ids;
    // Without this, every command that has no key would count as a conflict with an empty
    // sequence.
    if (seq.isEmpty()) return ids;
    for (const ShortcutInfo& info : infos_) {
        if (info.id != except_id && info.current_seq == seq) ids.append(info.id);
    }
    return ids;
}

QList<QKeySequence> ShortcutRegistry::conflicts() const {
    // Counts the records per key: two commands showing F3 give a count of 2, and F3 is listed
    // once.
    QHash<QKeySequence, int> uses;
    for (const ShortcutInfo& info : infos_) {
        if (!info.current_seq.isEmpty()) ++uses[info.current_seq];
    }
    QList<QKeySequence> shared;
    for (auto it = uses.cbegin(); it != uses.cend(); ++it) {
        if (it.value() > 1) shared.append(it.key());
    }
    return shared;
}

QList<ShortcutInfo> ShortcutRegistry::by_category(ShortcutCategory category) const {
    QList<ShortcutInfo> list;
    for (const ShortcutInfo& info : infos_) {
        if (info.category == category) list.append(info);
    }
    return list;
}

QList<ShortcutInfo> ShortcutRegistry::all_info() const {
    return infos_.values();
}

QString ShortcutRegistry::category_name(ShortcutCategory category) {
    switch (category) {
        case ShortcutCategory::File:
            return tr("File");
        case ShortcutCategory::Edit:
            return tr("Edit");
        case ShortcutCategory::View:
            return tr("View");
        case ShortcutCategory::Navigation:
            return tr("Navigation");
        case ShortcutCategory::Tools:
            return tr("Tools");
        case ShortcutCategory::Comments:
            return tr("Comments");
        case ShortcutCategory::Tabs:
            return tr("Tabs");
        case ShortcutCategory::Window:
            return tr("Window");
        case ShortcutCategory::Help:
            return tr("Help");
        case ShortcutCategory::Debug:
            return tr("Debug");
        case ShortcutCategory::Custom:
            return tr("Custom");
    }
    // Reached for a value that matches none of the cases above.
    return tr("Other");
}

QList<ShortcutCategory> ShortcutRegistry::all_categories() {
    QList<ShortcutCategory> list;
    // Walks the numeric values, so the enumerators from File to Debug must be consecutive; a
    // category outside that range is not listed.
    for (int c = static_cast<int>(ShortcutCategory::File); c <= static_cast<int>(ShortcutCategory::Debug);
         ++c)
        list.append(static_cast<ShortcutCategory>(c));
    return list;
}

void ShortcutRegistry::add_key(CommandId id, const QKeySequence& seq) {
    // insert replaces whichever command held the key, so a caller that must not take a key away
    // has to check the holder first.
    key_to_id_.insert(seq, id);
    QList<QKeySequence>& keys = id_to_keys_[id];
    if (!keys.contains(seq)) keys.append(seq);
}

// Unbinds `seq` only while `id` holds it: a record may show a key that another command kept after a conflict,
// and dropping that record's key must not silently unbind the other command.
void ShortcutRegistry::release_key(CommandId id, const QKeySequence& seq) {
    if (seq.isEmpty()) return;
    const auto it = key_to_id_.constFind(seq);
    // The map entry goes only if it names `id`; for example, after a conflict over F3 the losing
    // command's release leaves the winner's F3 working.
    if (it != key_to_id_.cend() && it.value() == id) key_to_id_.remove(seq);
}

void ShortcutRegistry::register_with_meta(CommandId id, const QKeySequence& seq, const QString& name,
                                          const QString& description, ShortcutCategory category) {
    if (id == 0) return;
    // The record is stored before the conflict check, so a command whose default is taken is still
    // listed and shows that key. Registering an id again replaces its record and with it any
    // customized key.
    infos_.insert(id, ShortcutInfo{id, name, description, category, seq, seq, false});
    if (seq.isEmpty()) return;
    const CommandId holder = key_to_id_.value(seq, 0);
    // The first command to register a key keeps it; the signal carries the holder first and the
    // refused command second. Registering the same pair again is no conflict.
    if (holder != 0 && holder != id) {
        emit shortcut_conflict(seq, holder, id);
        return;
    }
    add_key(id, seq);
    emit shortcut_registered(seq, id);
}

void ShortcutRegistry::register_shortcut(const QKeySequence& seq, CommandId id) {
    // Unlike register_with_meta this adds no record, so a key bound here is found by lookup but
    // not by current or conflicts_for.
    if (seq.isEmpty() || id == 0) return;
    const CommandId holder = key_to_id_.value(seq, 0);
    if (holder != 0 && holder != id) {
        emit shortcut_conflict(seq, holder, id);
        return;
    }
    add_key(id, seq);
    emit shortcut_registered(seq, id);
}

void ShortcutRegistry::unregister_shortcut(const QKeySequence& seq) {
    const auto it = key_to_id_.find(seq);
    if (it == key_to_id_.end()) return;
    // The id is copied out because erasing the entry invalidates the iterator.
    const CommandId id = it.value();
    key_to_id_.erase(it);
    auto keys = id_to_keys_.find(id);
    if (keys == id_to_keys_.end()) return;
    keys->removeAll(seq);
    if (keys->isEmpty()) id_to_keys_.erase(keys);
}

bool ShortcutRegistry::assign(CommandId id, const QKeySequence& seq, bool take_over) {
    auto it = infos_.find(id);
    if (it == infos_.end() || seq.isEmpty()) return false;
    // A match with a default that is not customized goes on, because that record may show a key
    // another command holds; assigning it again with take_over then really obtains it.
    if (it->current_seq == seq && it->customized) return true;

    const QList<CommandId> others = conflicts_for(seq, id);
    // All conflicts are gathered before anything changes, so a refusal leaves the registry as it
    // was. Only the first of them is named in the signal.
    if (!take_over && !others.isEmpty()) {
        emit shortcut_conflict(seq, others.first(), id);
        return false;
    }
    release_key(id, it->current_seq);
    take_key_from(others);
    // The signals above may reach code that changes the registry; look the record up again.
    it = infos_.find(id);
    if (it == infos_.end()) return false;
    it->current_seq = seq;
    // Assigning the default key clears the mark, and overrides_object then leaves the command out
    // of the file.
    it->customized = seq != it->default_seq;
    add_key(id, seq);
    emit shortcut_changed(id, seq);
    return true;
}

bool ShortcutRegistry::unbind(CommandId id) {
    auto it = infos_.find(id);
    if (it == infos_.end()) return false;
    // Already having no key counts as success, and no signal is sent.
    if (it->current_seq.isEmpty()) return true;
    release_key(id, it->current_seq);
    it->current_seq = QKeySequence();
    // Having no key is a change only for a command with a default: unbinding 310 (Ctrl+F) marks
    // it, while 102, which has no default, returns to its normal state.
    it->customized = !it->default_seq.isEmpty();
    emit shortcut_changed(id, QKeySequence());
    return true;
}

void ShortcutRegistry::take_key_from(const QList<CommandId>& holders) {
    for (const CommandId other : holders) {
        // operator[] would create a blank record for an unknown id, so the ids must come from
        // conflicts_for. The reference is not used after the signal, whose receivers may change
        // infos_.
        ShortcutInfo& info = infos_[other];
        release_key(other, info.current_seq);
        info.current_seq = QKeySequence();
        // The mark makes overrides_object write an empty text for this command; without that entry
        // its default key would be back after the next load.
        info.customized = true;
        emit shortcut_changed(other, QKeySequence());
    }
}

void ShortcutRegistry::reset(CommandId id) {
    auto it = infos_.find(id);
    if (it == infos_.end()) return;
    if (it->current_seq == it->default_seq && !it->customized) return;
    // The default may have gone to another command since: it comes back, and that command is left without a
    // key, as when the user assigns a key that is taken.
    take_key_from(conflicts_for(it->default_seq, id));
    it = infos_.find(id);
    if (it == infos_.end()) return;
    // The old key is released before the default is entered, so the key the command gives up
    // becomes free.
    release_key(id, it->current_seq);
    it->current_seq = it->default_seq;
    it->customized = false;
    // A copy, because receivers of shortcut_reset may change the registry and leave `it` invalid
    // before the second signal is sent.
    const QKeySequence def = it->default_seq;
    if (!def.isEmpty()) key_to_id_.insert(def, id);
    emit shortcut_reset(id);
    emit shortcut_changed(id, def);
}

void ShortcutRegistry::reset_all() {
    // No signal is sent per command; receivers hear all_reset once, when the records and both maps
    // agree again.
    for (ShortcutInfo& info : infos_) {
        info.current_seq = info.default_seq;
        info.customized = false;
    }
    rebuild_reverse();
    emit all_reset();
}

void ShortcutRegistry::rebuild_reverse() {
    // Both maps are built anew from the records alone, so a key that was bound through
    // register_shortcut without a record is dropped. If two records show one key, the one visited
    // last holds it.
    key_to_id_.clear();
    id_to_keys_.clear();
    for (const ShortcutInfo& info : std::as_const(infos_)) {
        if (!info.current_seq.isEmpty()) add_key(info.id, info.current_seq);
    }
}

void ShortcutRegistry::clear() {
    key_to_id_.clear();
    id_to_keys_.clear();
    infos_.clear();
}

void ShortcutRegistry::load_from_contracts(const QList<SignalContract>& contracts) {
    // The commands come from the table below and the keys from keyboard_policy; the argument has
    // no influence on the result.
    Q_UNUSED(contracts);
    static constexpr ShortcutMeta meta_table[] = {
        {103, "New", "Create new document", ShortcutCategory::File},
        {100, "Open", "Open PDF file", ShortcutCategory::File},
        {101, "Save", "Save document", ShortcutCategory::File},
        {104, "Save As", "Save as new file", ShortcutCategory::File},
        {102, "Close", "Close document", ShortcutCategory::File},
        {106, "Print", "Print document", ShortcutCategory::File},
        {107, "Print Preview", "Preview before print", ShortcutCategory::File},
        {110, "Properties", "Document properties", ShortcutCategory::File},
        {124, "Exit", "Exit application", ShortcutCategory::File},
        {202, "Undo", "Undo last action", ShortcutCategory::Edit},
        {203, "Redo", "Redo last action", ShortcutCategory::Edit},
        {208, "Cut", "Cut selection", ShortcutCategory::Edit},
        {205, "Copy", "Copy selection", ShortcutCategory::Edit},
        {207, "Paste", "Paste from clipboard", ShortcutCategory::Edit},
        {200, "Delete", "Delete selection", ShortcutCategory::Edit},
        {209, "Select All", "Select all text", ShortcutCategory::Edit},
        {210, "Replace", "Find and replace", ShortcutCategory::Edit},
        {237, "Find Next", "Jump to next hit", ShortcutCategory::Edit},
        {238, "Find Previous", "Jump to previous hit", ShortcutCategory::Edit},
        {310, "Find", "Search document", ShortcutCategory::Edit},
        {300, "Zoom In", "Zoom into page", ShortcutCategory::View},
        {301, "Zoom Out", "Zoom out from page", ShortcutCategory::View},
        {309, "Actual Size", "100% zoom", ShortcutCategory::View},
        {354, "Fit Page", "Fit page to window", ShortcutCategory::View},
        {306, "Fit Width", "Fit width to window", ShortcutCategory::View},
        {351, "Two-Up Pages", "Show two pages side by side", ShortcutCategory::View},
        {395, "Two-Up Continuous", "Scroll two pages side by side", ShortcutCategory::View},
        {359, "Two-Up Cover", "Two pages side by side after the cover", ShortcutCategory::View},
        {304, "Rotate Left", "Rotate 90° left", ShortcutCategory::View},
        {305, "Rotate Right", "Rotate 90° right", ShortcutCategory::View},
        {312, "Fullscreen", "Toggle fullscreen", ShortcutCategory::View},
        {325, "Sidebar", "Toggle sidebar", ShortcutCategory::View},
        {303, "Previous Page", "Go to previous page", ShortcutCategory::Navigation},
        {302, "Next Page", "Go to next page", ShortcutCategory::Navigation},
        {370, "First Page", "Jump to first page", ShortcutCategory::Navigation},
        {373, "Last Page", "Jump to last page", ShortcutCategory::Navigation},
        {400, "Highlight", "Highlight selection", ShortcutCategory::Tools},
        {401, "Underline", "Underline selection", ShortcutCategory::Tools},
        {402, "Strikeout", "Strikeout selection", ShortcutCategory::Tools},
        {460, "Compare PDF", "Compare two PDFs", ShortcutCategory::Tools},
        {530, "Add Text", "Add text box", ShortcutCategory::Tools},
        {517, "Sticky Note", "Add sticky note", ShortcutCategory::Comments},
        {501, "Reply", "Reply to comment", ShortcutCategory::Comments},
        {508, "Next Comment", "Jump to next comment", ShortcutCategory::Comments},
        {509, "Prev Comment", "Jump to previous", ShortcutCategory::Comments},
        {1440, "New Tab", "Open new tab", ShortcutCategory::Tabs},
        {1441, "Close Tab", "Close current tab", ShortcutCategory::Tabs},
        {1443, "Next Tab", "Switch to next tab", ShortcutCategory::Tabs},
        {1444, "Previous Tab", "Switch to prev tab", ShortcutCategory::Tabs},
        {1330, "Minimize", "Minimize window", ShortcutCategory::Window},
        {1335, "Reset Layout", "Reset window layout", ShortcutCategory::Window},
        {1350, "Help", "Show documentation", ShortcutCategory::Help},
        {1351, "Keyboard Shortcuts", "Edit keyboard shortcuts", ShortcutCategory::Help},
        {1410, "Debug Panel", "Toggle debug panel", ShortcutCategory::Debug},
    };
    for (const ShortcutMeta& row : meta_table) {
        // A row may have no binding: 102, 210 and 530 get an empty sequence and are still
        // recorded, so the user can give them a key.
        const KeyBinding* binding = keyboard::find_binding(row.id);
        QKeySequence seq;
        if (binding && binding->key && *binding->key)
            seq = QKeySequence::fromString(QString::fromLatin1(binding->key), QKeySequence::PortableText);
        // The texts are decoded as UTF-8 because some contain the degree sign.
        register_with_meta(row.id, seq, QString::fromUtf8(row.name), QString::fromUtf8(row.description),
                           row.category);
    }
    const int count = int(std::size(meta_table));
    emit loaded(count);
    qCInfo(ui_log) << "[ShortcutRegistry] loaded" << count << "shortcuts from keyboard_policy";
}

bool ShortcutRegistry::load_user_overrides(const QString& path) {
    // The path is remembered even when no file exists, since save_user_overrides compares its own
    // path with it. The records must already be there, or each entry would be reported as an
    // unknown command.
    overrides_path_ = path;
    override_problems_.clear();
    overrides_kept_as_written_ = false;
    // Having no overrides file is normal and leaves no problem behind, whereas read_members would
    // report one.
    if (!QFileInfo::exists(path)) return false;
    const json_file::MemberRead read = json_file::read_members(path);
    override_problems_ = read.problems;
    if (read.opened) apply_override_entries(read.members);
    // A file with anything the registry could not take is the user's to mend: it is not rewritten unless a
    // binding changes, and then only after it was kept aside.
    overrides_kept_as_written_ = !override_problems_.isEmpty();
    // Taken after the entries were applied, so save_user_overrides can tell whether a binding has
    // changed since by comparing two objects of the same form.
    loaded_overrides_ = overrides_object();
    if (overrides_kept_as_written_)
        qCWarning(ui_log).noquote() << "[ShortcutRegistry]" << path << "-"
                                    << override_problems_.join(QStringLiteral("; "));
    // True even if single entries were refused; override_problems tells about those.
    return read.opened;
}

void ShortcutRegistry::apply_override_entries(const QList<json_file::Member>& members) {
    // What each entry asks for, with its place in the file; an entry that cannot be taken is reported and
    // leaves its command as it was.
    QHash<CommandId, QPair<QKeySequence, int>> wanted;
    // Refused entries are counted too; the number serves only to restore file order later.
    int position = 0;
    for (const json_file::Member& member : members) {
        ++position;
        const CommandId id = id_from_name(member.name);
        const auto it = infos_.constFind(id);
        if (id == 0 || it == infos_.cend()) {
            override_problems_
                << tr("\"%1\" is not the number of a command; the entry was ignored.").arg(member.name);
            continue;
        }
        // An id enters `wanted` only when its entry passed all checks, so a valid entry still
        // counts after a refused one for the same command.
        if (wanted.contains(id)) {
            override_problems_ << tr("%1 is set twice; the later entry was ignored.").arg(it->name);
            continue;
        }
        // An empty text is valid and means "no key". A value that is not a string also gives empty
        // text here, so the test below asks for the type again.
        const QString text = member.value.isString() ? member.value.toString() : QString();
        const QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
        if (!member.value.isString() || (!text.isEmpty() && !is_real_key(seq))) {
            override_problems_
                << tr("%1: %2 is not a key (text such as \"Ctrl+Shift+O\" is expected); %1 keeps %3.")
                       .arg(it->name, shown_value(member.value), shown_key(it->current_seq));
            continue;
        }
        // Nothing is applied in this loop, because who gets a key can be settled only once all
        // entries are known.
        wanted.insert(id, {seq, position});
    }

    // Commands the file leaves alone keep their keys and count as first; then the entries in file order. Of
    // two commands given one key the later loses it and falls back to its default key, or to none when that
    // one is taken as well.
    QList<CommandId> order;
    for (const ShortcutInfo& info : std::as_const(infos_)) {
        if (!wanted.contains(info.id)) order.append(info.id);
    }
    // Sorted by id so that the outcome does not depend on the order in which infos_ is walked.
    std::sort(order.begin(), order.end());
    QList<CommandId> entries = wanted.keys();
    // QHash returns its keys in no particular order; the stored position brings back the order of
    // the file.
    std::sort(entries.begin(), entries.end(), [&wanted](CommandId a, CommandId b) {
        return wanted.value(a).second < wanted.value(b).second;
    });
    order += entries;

    // Maps each key given out so far to the command that received it.
    QHash<QKeySequence, CommandId> taken;
    for (const CommandId id : std::as_const(order)) {
        ShortcutInfo& info = infos_[id];
        QKeySequence seq = wanted.contains(id) ? wanted.value(id).first : info.current_seq;
        // With the defaults loaded, {"310": "Ctrl+P"} fails, as 106 is not in the file and already
        // has Ctrl+P; 310 gets its default Ctrl+F. {"106": "Ctrl+F", "310": "Ctrl+P"} works as a
        // swap, because both commands are entries and neither old key is in `taken`.
        if (!seq.isEmpty() && taken.contains(seq)) {
            const QKeySequence fallback = info.default_seq.isEmpty() || taken.contains(info.default_seq)
                                              ? QKeySequence()
                                              : info.default_seq;
            override_problems_ << tr("%1 is given to both %2 and %3; %2 keeps it and %3 gets %4.")
                                      .arg(shown_key(seq), infos_.value(taken.value(seq)).name, info.name,
                                           shown_key(fallback));
            seq = fallback;
        }
        if (!seq.isEmpty()) taken.insert(seq, id);
        info.current_seq = seq;
        // An entry that merely repeats the default is not a customization and disappears when the
        // file is next written.
        info.customized = seq != info.default_seq;
    }
    // The maps are rebuilt once at the end; no shortcut_changed is sent for the commands that got
    // other keys.
    rebuild_reverse();
}

QJsonObject ShortcutRegistry::overrides_object() const {
    QJsonObject object;
    for (const ShortcutInfo& info : infos_) {
        // Only deviations from the defaults are written, as command number to portable key text,
        // for example "310": "Ctrl+G". An unbound command is written with an empty text, which
        // loading accepts as "no key".
        if (info.customized)
            object.insert(QString::number(info.id), info.current_seq.toString(QKeySequence::PortableText));
    }
    return object;
}

bool ShortcutRegistry::save_user_overrides(const QString& path) {
    const QJsonObject object = overrides_object();
    // The paths are compared as text. For any path other than the one last loaded, the file is
    // written without being kept aside.
    const bool loaded_file = path == overrides_path_;
    if (loaded_file && overrides_kept_as_written_) {
        // Nothing changed since the user's file was read: it stays as they wrote it, mistakes and all.
        if (object == loaded_overrides_) return true;
        // This must come before the write. write_object renames a new file over `path`, so the
        // second name made here goes on pointing to the user's old content.
        const QString aside = json_file::keep_aside(path);
        if (aside.isEmpty()) {
            qCWarning(ui_log) << "[ShortcutRegistry] could not keep" << path << "aside; not overwriting it";
            return false;
        }
        qCInfo(ui_log) << "[ShortcutRegistry] the file the shortcuts were read from is kept as" << aside;
    }
    // On failure the mark stays set, so the next attempt keeps the file aside once more, under a
    // further number if the first name is taken.
    if (!json_file::write_object(path, object)) return false;
    if (loaded_file) {
        // The file now holds exactly what the registry wrote, so later saves may replace it
        // directly.
        overrides_kept_as_written_ = false;
        loaded_overrides_ = object;
    }
    return true;
}

QStringList ShortcutRegistry::override_problems() const {
    return override_problems_;
}

bool ShortcutRegistry::save(const QString& path) const {
    QJsonObject object;
    // The reverse of the overrides form: the key is the member name and the id its value, such as
    // "Ctrl+F": 310. A double holds every 32-bit id exactly.
    for (auto it = key_to_id_.cbegin(); it != key_to_id_.cend(); ++it)
        object.insert(it.key().toString(QKeySequence::PortableText), double(it.value()));
    return json_file::write_object(path, object);
}

bool ShortcutRegistry::load(const QString& path) {
    QJsonObject object;
    if (!json_file::read_object(path, object)) return false;
    // The old content is dropped only after the file was read, so a failed load changes nothing.
    // The records go as well, not just the key maps.
    clear();
    for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
        register_shortcut(QKeySequence::fromString(member.key(), QKeySequence::NativeText),
                          id_from_value(member.value()));
    }
    return true;
}

void ShortcutRegistry::drop_installed() {
    for (const QPointer<QShortcut>& sc : std::as_const(installed_)) {
        if (!sc) continue;  // went with its widget
        // The shortcuts are deleted at once, not later, so that old ones cannot meet new ones on
        // the same key; Qt reports a key shared by two active shortcuts as ambiguous instead of
        // activating either.
        sc->setEnabled(false);
        sc->disconnect();
        delete sc.data();
    }
    installed_.clear();
}

void ShortcutRegistry::reinstall(CommandRouter* router) {
    QWidget* widget = applied_widget_;
    if (!widget) return;
    // Emptying installed_ first is what gets past the early return in apply for the same widget.
    // With a null router the old shortcuts are still removed and apply only logs a warning.
    drop_installed();
    apply(widget, router);
}

void ShortcutRegistry::apply(QWidget* widget, CommandRouter* router) {
    if (!widget || !router) {
        qCWarning(ui_log) << "[ShortcutRegistry::apply] null parent or router";
        return;
    }
    // A repeated call for the same widget does nothing while shortcuts are installed, even if keys
    // have changed since; reinstall is the way to bring them up to date.
    if (widget == applied_widget_ && !installed_.isEmpty()) return;
    drop_installed();
    applied_widget_ = widget;

    int created = 0;
    int skipped = 0;
    for (auto it = key_to_id_.cbegin(); it != key_to_id_.cend(); ++it) {
        const QKeySequence seq = it.key();
        const CommandId id = it.value();
        if (seq.isEmpty()) continue;
        const KeyBinding* binding = keyboard::find_binding(id);
        // The scope belongs to the command, not to the key: of the default bindings only 303 and
        // 302 (PgUp and PgDown) pass, and they still do after the user gives them other keys. Keys
        // of other scopes are handled by the menus, the window or the viewer, and a second
        // shortcut here would compete with those.
        if (!binding || binding->scope != BindingScope::RegistryShortcut) {
            ++skipped;
            continue;
        }
        auto* shortcut = new QShortcut(seq, widget);  // owned by widget
        // The key works only while the focus is in this widget or one of its children.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setEnabled(true);
        const QPointer<QWidget> target(widget);
        // The router is the context object, so the connection ends with it and the captured
        // pointer is not used afterwards. The tab is read at each activation, so one shortcut
        // follows changes of the widget's "tab_id".
        connect(shortcut, &QShortcut::activated, router, [router, id, seq, target] {
            const TabId tab = tab_of(target.data());
            qCInfo(ui_log) << "[ShortcutRegistry] ACTIVATED:" << seq.toString(QKeySequence::PortableText)
                           << "cmd=" << id << "tab=" << tab;
            router->issue_async(id, tab, u"Keyboard"_s, QVariantMap());
        });
        // Logged because Qt does not emit activated in this case, and the key would otherwise seem
        // dead without a trace.
        connect(shortcut, &QShortcut::activatedAmbiguously, shortcut, [seq] {
            qCWarning(ui_log) << "[ShortcutRegistry] AMBIGUOUS:" << seq.toString(QKeySequence::PortableText);
        });
        installed_.append(shortcut);
        ++created;
    }
    qCInfo(ui_log) << "[ShortcutRegistry::apply]"
                   << "created=" << created << "skipped=" << skipped << "total=" << key_to_id_.size()
                   << "parent=" << widget->metaObject()->className();
}

}  // namespace pelmar
