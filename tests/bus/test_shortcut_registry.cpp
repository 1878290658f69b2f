/*
 * Exercises ShortcutRegistry from its default keys through reassigning and resetting them, reading
 * and writing the user's override file and the key map, to putting QShortcut objects on widgets.
 * Most tests begin with defaults() and then compare two views of a binding: current(id), the key a
 * command's record shows, and lookup(key), the command that holds the key. The two can differ when
 * several commands claim one key, and many checks are about who wins then. Each test has its own
 * registry and, where it writes files, its own temporary folder, so nothing carries over. Signal
 * spies count only from where they are created, so their place among the calls matters.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <set>

#include "bus/command_router.h"
#include "bus/command_table.h"
#include "bus/keyboard_policy.h"
#include "bus/shortcut_registry.h"
#include "recording_handler.h"
#include "tests/support/log_capture.h"

using namespace pelmar;
using namespace Qt::StringLiterals;
using pelmar::test::LogCapture;
using pelmar::test::RecordingHandler;

namespace {

// Reads the portable form, which does not depend on the system language, so the texts here match
// those in the saved files.
QKeySequence key(const char* text) {
    return QKeySequence::fromString(QString::fromLatin1(text));
}

// A registry holding the default bindings.
std::unique_ptr<ShortcutRegistry> defaults() {
    auto registry = std::make_unique<ShortcutRegistry>();
    // An empty list is enough, as the keys come from the keyboard policy: command 100 gets Ctrl+O
    // without any row being passed.
    registry->load_from_contracts({});
    return registry;
}

// Replaces what the file held and reports success only if every byte was accepted; the file is
// closed on return, so the registry can read it at once.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so comparing the result with non-empty bytes also
// proves that the file exists.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The search goes through all descendants, so a shortcut placed on a nested child would be counted
// too.
int shortcuts_on(const QWidget& w) {
    return int(w.findChildren<QShortcut*>().size());
}

}  // namespace

class TestShortcutRegistry : public QObject {
    Q_OBJECT
private slots:
    void bindingTableIsConsistent() {
        // Indexed by the scope's numeric value, so a fifth scope would need a larger array and a
        // count of its own below.
        int per_scope[4] = {};
        std::set<CommandId> ids;
        std::set<QString> keys;
        for (const KeyBinding& b : keyboard::kBindings) {
            ++per_scope[int(b.scope)];
            ids.insert(b.id);
            const QKeySequence seq =
                QKeySequence::fromString(QString::fromLatin1(b.key), QKeySequence::PortableText);
            // A binding is a single key press with its modifiers; a text such as "Ctrl+K, Ctrl+S"
            // has a count of 2 and fails.
            QVERIFY2(!seq.isEmpty() && seq.count() == 1, b.key);
            // Stored in the normalized spelling, so "ctrl+o" and "Ctrl+O" would be one entry and
            // the set would fall short of 51.
            keys.insert(seq.toString(QKeySequence::PortableText));
        }
        // The list and both sets having 51 entries means that no id and no key occurs twice. The
        // scope counts must add up to the same number: 2 + 44 + 2 + 3 = 51.
        QCOMPARE(std::size(keyboard::kBindings), size_t(51));
        QCOMPARE(ids.size(), size_t(51));
        QCOMPARE(keys.size(), size_t(51));
        QCOMPARE(per_scope[0], 2);
        QCOMPARE(per_scope[1], 44);  // New Tab and Close Tab are carried by the File menu's entries
        QCOMPARE(per_scope[2], 2);
        QCOMPARE(per_scope[3], 3);
        QVERIFY(!keyboard::find_binding(102));
        QCOMPARE(keyboard::find_binding(305)->key, "Ctrl+Shift++");
        // The last plus is the key itself and the one before it the separator, a case that
        // splitting the text at each plus would get wrong.
        QCOMPARE(key("Ctrl+Shift++"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus));
    }

    void loadsDefaults() {
        ShortcutRegistry registry;
        // Attached before loading, because the signal is sent during load_from_contracts.
        QSignalSpy loaded(&registry, &ShortcutRegistry::loaded);
        LogCapture log;
        registry.load_from_contracts(all_contracts());
        QCOMPARE(loaded.count(), 1);
        // The number is that of records, not of bindings, of which kBindings has 51.
        QCOMPARE(loaded.first().first().toInt(), 54);
        QVERIFY(log.contains(u"[ShortcutRegistry] loaded 54 shortcuts from keyboard_policy"_s));
        QCOMPARE(registry.current(302), QKeySequence(Qt::Key_PageDown));
        QVERIFY(registry.default_sequence(102).isEmpty());
        QCOMPARE(registry.lookup(key("Ctrl+O")), 100u);
        // F11 belongs to no command, and 0 is the answer for that.
        QCOMPARE(registry.lookup(key("F11")), 0u);
        QCOMPARE(registry.all_info().size(), 54);
        for (const ShortcutInfo& info : registry.all_info()) QVERIFY(!registry.is_customized(info.id));
        QVERIFY(registry.conflicts().isEmpty());
        QCOMPARE(registry.by_category(ShortcutCategory::Tabs).size(), 4);
        QCOMPARE(registry.shortcuts_for(100), QList<QKeySequence>{key("Ctrl+O")});
        // Kept in a variable so that both iterators come from the same list; the record is then
        // searched by id because its position in the category is not fixed here.
        const QList<ShortcutInfo> rotate = registry.by_category(ShortcutCategory::View);
        const auto it =
            std::find_if(rotate.begin(), rotate.end(), [](const ShortcutInfo& i) { return i.id == 304; });
        QVERIFY(it != rotate.end());
        QCOMPARE(it->description, u"Rotate 90° left"_s);
    }

    void categoriesHaveDisplayNames() {
        QCOMPARE(ShortcutRegistry::all_categories().size(), 10);
        QCOMPARE(ShortcutRegistry::all_categories().last(), ShortcutCategory::Debug);
        QCOMPARE(ShortcutRegistry::category_name(ShortcutCategory::Navigation), u"Navigation"_s);
        QCOMPARE(ShortcutRegistry::category_name(ShortcutCategory::Custom), u"Custom"_s);
        // A value outside the enum still gets a name instead of failing.
        QCOMPARE(ShortcutRegistry::category_name(static_cast<ShortcutCategory>(42)), u"Other"_s);
    }

    // With the last argument false, a key held by another command is refused: Open keeps Ctrl+O,
    // 101 keeps Ctrl+S, and the conflict signal is the only one sent.
    void assignRefusesATakenKeyWithoutTakeOver() {
        auto registry = defaults();
        QSignalSpy conflict(registry.get(), &ShortcutRegistry::shortcut_conflict);
        QSignalSpy changed(registry.get(), &ShortcutRegistry::shortcut_changed);
        QVERIFY(!registry->assign(100, key("Ctrl+S"), false));
        QCOMPARE(conflict.count(), 1);
        // The signal carries the key, then the command that holds it, then the command that asked
        // for it.
        QCOMPARE(conflict.first().at(0).value<QKeySequence>(), key("Ctrl+S"));
        QCOMPARE(conflict.first().at(1).value<CommandId>(), 101u);
        QCOMPARE(conflict.first().at(2).value<CommandId>(), 100u);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(registry->current(100), key("Ctrl+O"));
        QCOMPARE(registry->lookup(key("Ctrl+S")), 101u);
    }

    // With take-over the former holder loses its key and is announced first, with an empty key,
    // and the new holder second. A listener that follows the signals in order therefore never has
    // one key on two commands.
    void assignTakesOverInSignalOrder() {
        auto registry = defaults();
        QSignalSpy changed(registry.get(), &ShortcutRegistry::shortcut_changed);
        QVERIFY(registry->assign(100, key("Ctrl+S"), true));
        QVERIFY(registry->current(101).isEmpty());
        // Losing a key counts as a customization, which is how the unbound state gets into the
        // override file.
        QVERIFY(registry->is_customized(101));
        QCOMPARE(registry->current(100), key("Ctrl+S"));
        QVERIFY(registry->is_customized(100));
        QCOMPARE(registry->lookup(key("Ctrl+S")), 100u);
        // Taking over is not a swap: the key that 100 gave up is free afterwards and does not pass
        // to 101.
        QCOMPARE(registry->lookup(key("Ctrl+O")), 0u);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).value<CommandId>(), 101u);
        QVERIFY(changed.at(0).at(1).value<QKeySequence>().isEmpty());
        QCOMPARE(changed.at(1).at(0).value<CommandId>(), 100u);
        QCOMPARE(changed.at(1).at(1).value<QKeySequence>(), key("Ctrl+S"));
    }

    void assignEdgeCases() {
        auto registry = defaults();
        // Assigning the key a command already has by default succeeds without marking it
        // customized.
        QVERIFY(registry->assign(100, key("Ctrl+O"), false));
        QVERIFY(!registry->is_customized(100));
        // An empty key is refused even with take-over, so assign cannot be used to unbind a
        // command.
        QVERIFY(!registry->assign(100, QKeySequence(), true));
        // F9 is free, so the refusal comes from the id, which has no record.
        QVERIFY(!registry->assign(4242, key("F9"), true));
        QVERIFY(registry->assign(100, key("F9"), false));
        QSignalSpy changed(registry.get(), &ShortcutRegistry::shortcut_changed);
        QVERIFY(registry->assign(100, key("F9"), false));  // already customized to it: nothing to do
        QCOMPARE(changed.count(), 0);
    }

    void resetRestoresTheDefault() {
        auto registry = defaults();
        QSignalSpy reset(registry.get(), &ShortcutRegistry::shortcut_reset);
        QSignalSpy changed(registry.get(), &ShortcutRegistry::shortcut_changed);
        // Resetting a command that still has its default sends no signal at all.
        registry->reset(100);
        QCOMPARE(reset.count() + changed.count(), 0);

        QVERIFY(registry->assign(100, key("F9"), false));
        // The assignment above has already sent one signal, which would otherwise be the first one
        // read below.
        changed.clear();
        QStringList order;
        // Both handlers are connected after the assignment, so the list holds only what reset
        // sends. The two spies could not show which signal came first.
        connect(registry.get(), &ShortcutRegistry::shortcut_reset, this, [&] { order << u"reset"_s; });
        connect(registry.get(), &ShortcutRegistry::shortcut_changed, this, [&] { order << u"changed"_s; });
        registry->reset(100);
        QCOMPARE(order, (QStringList{u"reset"_s, u"changed"_s}));
        // The change signal carries the restored default, so a listener need not ask the registry
        // for it.
        QCOMPARE(changed.first().at(1).value<QKeySequence>(), key("Ctrl+O"));
        QCOMPARE(registry->lookup(key("Ctrl+O")), 100u);
        QCOMPARE(registry->lookup(key("F9")), 0u);
        QVERIFY(!registry->is_customized(100));
    }

    void resetAllUndoesTakeOver() {
        auto registry = defaults();
        QVERIFY(registry->assign(100, key("Ctrl+S"), true));
        // Both spies start after the take-over, whose own signals would spoil the counts.
        QSignalSpy all(registry.get(), &ShortcutRegistry::all_reset);
        QSignalSpy changed(registry.get(), &ShortcutRegistry::shortcut_changed);
        registry->reset_all();
        QCOMPARE(all.count(), 1);
        // Resetting everything sends the one all_reset signal and nothing per command, so a
        // listener that shows keys has to handle both signals.
        QCOMPARE(changed.count(), 0);
        // Open's reset frees Ctrl+S and 101's gives it back, so both commands end with their
        // defaults whichever of them took the key.
        QCOMPARE(registry->lookup(key("Ctrl+S")), 101u);
        QCOMPARE(registry->lookup(key("Ctrl+O")), 100u);
        QVERIFY(!registry->is_customized(101));
    }

    void registeringATakenKeyIsAConflict() {
        auto registry = defaults();
        QSignalSpy conflict(registry.get(), &ShortcutRegistry::shortcut_conflict);
        // Registration differs from assign: the record is still created and shows Ctrl+O, but the
        // key map leaves the key with 100, which had it first.
        registry->register_with_meta(7000, key("Ctrl+O"), u"Other"_s, u"d"_s, ShortcutCategory::Custom);
        QCOMPARE(conflict.count(), 1);
        QCOMPARE(registry->current(7000), key("Ctrl+O"));
        QCOMPARE(registry->lookup(key("Ctrl+O")), 100u);
        QCOMPARE(registry->conflicts(), QList<QKeySequence>{key("Ctrl+O")});
        // The second argument is the command to leave out, so the answer lists the others that
        // claim the key.
        QCOMPARE(registry->conflicts_for(key("Ctrl+O"), 100), QList<CommandId>{7000u});

        // This call takes the key first and the id second, the reverse of register_with_meta. The
        // taken key is announced as a conflict again.
        registry->register_shortcut(key("Ctrl+O"), 7000);
        QCOMPARE(conflict.count(), 2);
        registry->register_shortcut(key("F9"), 7000);
        QCOMPARE(registry->lookup(key("F9")), 7000u);
        registry->unregister_shortcut(key("F9"));
        QCOMPARE(registry->lookup(key("F9")), 0u);
        // The list follows the key map, not the record: Ctrl+O was never held by 7000, and F9 has
        // just been removed.
        QVERIFY(registry->shortcuts_for(7000).isEmpty());
    }

    // A record can show a key that another command kept; moving that record away must not unbind the keeper.
    void movingAShadowedRecordKeepsTheHoldersKey() {
        auto registry = defaults();
        // Registered with a key Open already holds, the record shows the key without holding it.
        registry->register_with_meta(7000, key("Ctrl+O"), u"Late"_s, u"Registered late"_s,
                                     ShortcutCategory::Custom);
        QCOMPARE(registry->current(7000), key("Ctrl+O"));
        QCOMPARE(registry->lookup(key("Ctrl+O")), 100u);
        // Moving a command frees its old key only if the command really holds it. Dropping Ctrl+O
        // because the record of 7000 showed it would leave Open without a key.
        QVERIFY(registry->assign(7000, key("F9"), false));
        QCOMPARE(registry->lookup(key("Ctrl+O")), 100u);
        QCOMPARE(registry->lookup(key("F9")), 7000u);
    }

    // The column accepted is what load_user_overrides returns and problems is the number of
    // complaints it leaves. They are separate: an object with a bad entry is accepted with one
    // problem, while a file that is no object at all is refused.
    void loadsOverrides_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("open_key");
        QTest::addColumn<bool>("open_customized");
        QTest::addColumn<int>("problems");
        QTest::newRow("other key") << QByteArray(R"({"100": "Ctrl+Alt+O"})") << true << u"Ctrl+Alt+O"_s
                                   << true << 0;
        QTest::newRow("default key") << QByteArray(R"({"100": "Ctrl+O"})") << true << u"Ctrl+O"_s << false
                                     << 0;
        // Empty text is a valid entry meaning no key, so it counts as a customization and not as a
        // problem.
        QTest::newRow("empty text unbinds") << QByteArray(R"({"100": ""})") << true << QString() << true << 0;
        QTest::newRow("number ignored") << QByteArray(R"({"100": 5})") << true << u"Ctrl+O"_s << false << 1;
        QTest::newRow("object ignored")
            << QByteArray(R"({"100": {"k": 1}})") << true << u"Ctrl+O"_s << false << 1;
        QTest::newRow("null ignored") << QByteArray(R"({"100": null})") << true << u"Ctrl+O"_s << false << 1;
        QTest::newRow("list ignored")
            << QByteArray(R"({"100": ["F9"]})") << true << u"Ctrl+O"_s << false << 1;
        QTest::newRow("unknown key words ignored")
            << QByteArray(R"({"100": "Ctrl+Banana"})") << true << u"Ctrl+O"_s << false << 1;
        // Six names, six problems: zero, a word, a number one above the largest 32-bit value
        // (4294967295), an id without a record, and 100 written with a sign in two ways. Since
        // +100 is skipped, Open keeps its default.
        QTest::newRow("bad names skipped")
            << QByteArray(
                   R"({"0": "F9", "word": "F9", "4294967296": "F9", "999": "F9", "-100": "F9", "+100": "F9"})")
            << true << u"Ctrl+O"_s << false << 6;
        // For a repeated name the first entry wins and the second is reported.
        QTest::newRow("second entry ignored")
            << QByteArray(R"({"100": "Ctrl+Alt+O", "100": "F9"})") << true << u"Ctrl+Alt+O"_s << true << 1;
        QTest::newRow("array refused")
            << QByteArray(R"([{"100": "F9"}])") << false << u"Ctrl+O"_s << false << 1;
        QTest::newRow("not json refused") << QByteArray("100 = F9") << false << u"Ctrl+O"_s << false << 1;
        // With only the closing brace missing, the complete entry before the end is still used and
        // the damage is reported as one problem.
        QTest::newRow("cut-off end still read")
            << QByteArray(R"({"100": "F9")") << true << u"F9"_s << true << 1;
        QTest::newRow("empty file refused") << QByteArray() << false << u"Ctrl+O"_s << false << 1;
    }
    void loadsOverrides() {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        QFETCH(QString, open_key);
        QFETCH(bool, open_customized);
        QFETCH(int, problems);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shortcuts.json"_s);
        QVERIFY(write_file(path, content));
        auto registry = defaults();
        QSignalSpy changed(registry.get(), &ShortcutRegistry::shortcut_changed);
        QCOMPARE(registry->load_user_overrides(path), accepted);
        QCOMPARE(registry->current(100), QKeySequence::fromString(open_key));
        QCOMPARE(registry->is_customized(100), open_customized);
        // Loading overrides sends no change signals, so whatever shows the keys has to read them
        // after the load.
        QCOMPARE(changed.count(), 0);
        // An unbound command has no key to look up.
        if (!open_key.isEmpty()) QCOMPARE(registry->lookup(QKeySequence::fromString(open_key)), 100u);
        // F9 is the key used in the entries that must be ignored, so it may lead to a command only
        // where Open was really given it.
        if (open_key != u"F9"_s) QCOMPARE(registry->lookup(key("F9")), 0u);
        // Counting over all records shows that the file customized no command besides Open.
        int customized = 0;
        for (const ShortcutInfo& info : registry->all_info()) customized += info.customized ? 1 : 0;
        QCOMPARE(customized, open_customized ? 1 : 0);
        QCOMPARE(registry->override_problems().size(), problems);
    }

    // Commands the file leaves alone count as first, then the entries in file order; of two commands given
    // one key the later falls back to its default key, or to none when that is taken too.
    void keyGivenToTwoCommandsGoesToTheEarlier_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");  // "id=key" for the commands to check
        QTest::addColumn<int>("problems");
        // Command 104 is not in the file and so keeps its default Ctrl+Shift+S. Command 100 asks
        // for that key, falls back to Ctrl+O and causes the one problem; 1330 gets F9 undisturbed.
        QTest::newRow("entry wants a default key")
            << QByteArray(R"({"100": "Ctrl+Shift+S", "1330": "F9"})")
            << QStringList{u"104=Ctrl+Shift+S"_s, u"100=Ctrl+O"_s, u"1330=F9"_s} << 1;
        QTest::newRow("the report's own case")
            << QByteArray(R"({"100": "Ctrl+S"})") << QStringList{u"101=Ctrl+S"_s, u"100=Ctrl+O"_s} << 1;
        // The order in the file decides, not the size of the id: 1330 is listed first and keeps
        // F9.
        QTest::newRow("two entries, one key") << QByteArray(R"({"1330": "F9", "100": "F9"})")
                                              << QStringList{u"1330=F9"_s, u"100=Ctrl+O"_s} << 1;
        // A command named in the file does not hold its default key while the entries are read, so
        // each can take the other's.
        QTest::newRow("a swap is no conflict") << QByteArray(R"({"101": "Ctrl+O", "100": "Ctrl+S"})")
                                               << QStringList{u"101=Ctrl+O"_s, u"100=Ctrl+S"_s} << 0;
        QTest::newRow("a key freed later in the file")
            << QByteArray(R"({"100": "Ctrl+S", "101": "Ctrl+Alt+S"})")
            << QStringList{u"100=Ctrl+S"_s, u"101=Ctrl+Alt+S"_s} << 0;
        // 104 may take Ctrl+S because 101 is in the file. Then 101 asks for Ctrl+O, which 100
        // keeps by not being in the file, and its own default Ctrl+S has gone to 104, so 101 ends
        // without a key. That makes one problem, not two.
        QTest::newRow("default key taken as well")
            << QByteArray(R"({"104": "Ctrl+S", "101": "Ctrl+O"})")
            << QStringList{u"100=Ctrl+O"_s, u"104=Ctrl+S"_s, u"101="_s} << 1;
    }
    void keyGivenToTwoCommandsGoesToTheEarlier() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        QFETCH(int, problems);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shortcuts.json"_s);
        QVERIFY(write_file(path, content));
        auto registry = defaults();
        QVERIFY(registry->load_user_overrides(path));
        for (const QString& pair : expected) {
            // Splits at the first equals sign only; "101=" gives an empty sequence, which stands
            // for a command without a key.
            const CommandId id = pair.section(u'=', 0, 0).toUInt();
            const QKeySequence seq = QKeySequence::fromString(pair.section(u'=', 1));
            QCOMPARE(registry->current(id), seq);
            if (!seq.isEmpty()) QCOMPARE(registry->lookup(seq), id);
        }
        // After the fallbacks no key may be claimed by two records, even where an entry had to be
        // changed.
        QCOMPARE(registry->conflicts(), QList<QKeySequence>());
        QCOMPARE(registry->override_problems().size(), problems);
        if (problems > 0)
            QVERIFY2(registry->override_problems().first().contains(u"is given to both"_s),
                     qPrintable(registry->override_problems().first()));
    }

    // A file with anything the registry could not take stays byte for byte as the user wrote it while no
    // binding changes; the first save after a change keeps it aside as .bad and writes a clean file that
    // holds the valid entries and the change.
    void badOverridesFileIsKeptAndItsValidEntriesWork_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");  // "id=key" after loading
        QTest::newRow("stray comma") << QByteArray(
                                            "{\n  \"101\": \"Ctrl+Alt+S\",\n  \"310\": \"Ctrl+Alt+F\",\n}\n")
                                     << QStringList{u"101=Ctrl+Alt+S"_s, u"310=Ctrl+Alt+F"_s};
        // The six bad entries leave their commands at the defaults, and the valid one for 205
        // comes last to show that reading goes on after them.
        QTest::newRow("wrong types")
            << QByteArray(R"({"100": 5, "101": ["Ctrl+S"], "202": null, "203": {"k": 1}, "209": true,)"
                          R"( "310": "Ctrl+Foo", "205": "Ctrl+Alt+C"})")
            << QStringList{u"100=Ctrl+O"_s, u"101=Ctrl+S"_s, u"202=Ctrl+Z"_s,    u"203=Ctrl+Y"_s,
                           u"209=Ctrl+A"_s, u"310=Ctrl+F"_s, u"205=Ctrl+Alt+C"_s};
        QTest::newRow("key given twice")
            << QByteArray(R"({"100": "Ctrl+S", "310": "Ctrl+Alt+F"})")
            << QStringList{u"101=Ctrl+S"_s, u"100=Ctrl+O"_s, u"310=Ctrl+Alt+F"_s};
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end. The entry inside the garbage must not be picked up: 101 keeps Ctrl+S.
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR garbage {\"101\": \"F9\"}", 38)
                                 << QStringList{u"101=Ctrl+S"_s, u"100=Ctrl+O"_s};
        QTest::newRow("array") << QByteArray(R"([{"101": "Ctrl+Alt+S"}])") << QStringList{u"101=Ctrl+S"_s};
    }
    void badOverridesFileIsKeptAndItsValidEntriesWork() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shortcuts.json"_s);
        QVERIFY(write_file(path, content));
        auto registry = defaults();
        // The result is not checked because it differs between the rows: the array and the garbage
        // are refused, the others accepted.
        registry->load_user_overrides(path);
        for (const QString& pair : expected)
            QCOMPARE(registry->current(pair.section(u'=', 0, 0).toUInt()),
                     QKeySequence::fromString(pair.section(u'=', 1)));
        QVERIFY(!registry->override_problems().isEmpty());

        // Nothing changed: saving (as the window does at exit) leaves the file alone.
        QVERIFY(registry->save_user_overrides(path));
        QCOMPARE(read_file(path), content);
        QVERIFY(!QFile::exists(path + u".bad"_s));

        // Uses a command and a key that no data row touches, so the expected bindings still hold
        // after the change.
        QVERIFY(registry->assign(1330, key("Ctrl+Alt+M"), false));
        QVERIFY(registry->save_user_overrides(path));
        QCOMPARE(read_file(path + u".bad"_s), content);
        // A second registry reads the rewritten file, which proves that the entries were stored
        // and are not just still in the first one's memory.
        auto again = defaults();
        QVERIFY(again->load_user_overrides(path));
        QCOMPARE(again->override_problems(), QStringList());
        QCOMPARE(again->current(1330), key("Ctrl+Alt+M"));
        for (const QString& pair : expected)
            QCOMPARE(again->current(pair.section(u'=', 0, 0).toUInt()),
                     QKeySequence::fromString(pair.section(u'=', 1)));
        // The file is clean now: later saves write it as usual.
        QVERIFY(registry->save_user_overrides(path));
        // Just the override file and its .bad copy may remain: the second save must not make
        // another copy, and no temporary file may be left, hidden or not.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void copyKeptAsideNeverReplacesAnEarlierOne() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shortcuts.json"_s);
        // This text is not valid JSON, which makes the registry keep a copy at the first save
        // after a change.
        QVERIFY(write_file(path, "{,}"));
        QVERIFY(write_file(path + u".bad"_s, "older"));
        auto registry = defaults();
        registry->load_user_overrides(path);
        QVERIFY(registry->assign(1330, key("Ctrl+Alt+M"), false));
        QVERIFY(registry->save_user_overrides(path));
        // The older copy stays as it was and the new one takes the next free name, .bad.2.
        QCOMPARE(read_file(path + u".bad"_s), QByteArray("older"));
        QCOMPARE(read_file(path + u".bad.2"_s), QByteArray("{,}"));
    }

    void missingOverridesFileIsRefused() {
        auto registry = defaults();
        // A missing file is reported by the return value and leaves the defaults in place.
        QVERIFY(!registry->load_user_overrides(u"/nonexistent/folder/shortcuts.json"_s));
        QCOMPARE(registry->current(100), key("Ctrl+O"));
    }

    void savesOnlyCustomizedInTextOrder() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shortcuts.json"_s);
        auto registry = defaults();
        QVERIFY(registry->save_user_overrides(path));
        // With nothing customized the file still gets written, as an empty object.
        QCOMPARE(QJsonDocument::fromJson(read_file(path)).object(), QJsonObject());

        QVERIFY(registry->assign(200, key("F9"), false));
        QVERIFY(registry->assign(1330, key("Ctrl+Shift+F9"), false));
        QVERIFY(registry->assign(100, key("F10"), false));
        // Open is changed and reset again, so it must not appear in the file.
        registry->reset(100);
        QVERIFY(registry->save_user_overrides(path));
        // Ids are sorted as text, so "1330" comes before "200" because 1 sorts before 2. The exact
        // bytes are compared, which fixes the indent of four spaces and the final line break.
        QCOMPARE(read_file(path),
                 QByteArray("{\n    \"1330\": \"Ctrl+Shift+F9\",\n    \"200\": \"F9\"\n}\n"));

        auto again = defaults();
        QVERIFY(again->load_user_overrides(path));
        QCOMPARE(again->current(1330), key("Ctrl+Shift+F9"));
        QCOMPARE(again->lookup(key("F9")), 200u);
        QVERIFY(again->is_customized(200));
        QVERIFY(!again->is_customized(100));
    }

    void unboundCommandIsSavedAsEmptyText() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shortcuts.json"_s);
        auto registry = defaults();
        // The take-over leaves 101 without a key. Were it missing from the file, the next load
        // would give it its default back, so it is written with empty text.
        QVERIFY(registry->assign(100, key("Ctrl+S"), true));
        QVERIFY(registry->save_user_overrides(path));
        const QJsonObject saved = QJsonDocument::fromJson(read_file(path)).object();
        QCOMPARE(saved, (QJsonObject{{u"100"_s, u"Ctrl+S"_s}, {u"101"_s, u""_s}}));
    }

    void failedSaveKeepsTheOldFile() {
        QTemporaryDir dir;
        auto registry = defaults();
        // A missing folder is not created for the file; the save just fails.
        QVERIFY(!registry->save_user_overrides(dir.filePath(u"missing/shortcuts.json"_s)));
        // The target is a folder: the temporary file is written but cannot replace it.
        QVERIFY(QDir(dir.path()).mkdir(u"taken.json"_s));
        QVERIFY(!registry->save_user_overrides(dir.filePath(u"taken.json"_s)));
        QVERIFY(QFileInfo(dir.filePath(u"taken.json"_s)).isDir());
        // The folder holds no files at all, so the temporary file was removed after the failed
        // replacement.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // The key map is another format than the overrides: it has the key as name and the command id
    // as value, and it lists every held key, not only the customized ones.
    void keyMapRoundTrip() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"keys.json"_s);
        auto registry = defaults();
        QVERIFY(registry->save(path));
        const QJsonObject saved = QJsonDocument::fromJson(read_file(path)).object();
        QCOMPARE(saved.size(), 51);
        QCOMPARE(saved.value(u"PgDown"_s).toInt(), 302);
        QCOMPARE(saved.value(u"Ctrl+Shift++"_s).toInt(), 305);

        // This registry never gets the defaults, so whatever it knows comes from the file.
        ShortcutRegistry loaded;
        QVERIFY(loaded.load(path));
        // Loading a key map fills only the lookup by key. It creates no records, so all_info stays
        // empty while lookup and shortcuts_for work.
        QVERIFY(loaded.all_info().isEmpty());
        QCOMPARE(loaded.lookup(key("Ctrl+O")), 100u);
        QCOMPARE(loaded.lookup(key("Ctrl+Shift++")), 305u);
        QCOMPARE(loaded.shortcuts_for(305), QList<QKeySequence>{key("Ctrl+Shift++")});
    }

    void keyMapLoadRefusesDuplicatesAndBadValues() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"keys.json"_s);
        // "Ctrl+O" and "ctrl+o" are two names in JSON but one key, so the first keeps it and 101
        // is reported as the command that asked. Text, a negative number and a fraction are no ids
        // and are skipped; 7 is accepted although no record for it exists.
        QVERIFY(write_file(
            path, R"({"Ctrl+O": 100, "ctrl+o": 101, "F9": "text", "F10": -3, "F11": 1.5, "F12": 7})"));
        ShortcutRegistry registry;
        QSignalSpy conflict(&registry, &ShortcutRegistry::shortcut_conflict);
        QVERIFY(registry.load(path));
        QCOMPARE(registry.lookup(key("Ctrl+O")), 100u);
        QCOMPARE(conflict.count(), 1);
        QCOMPARE(conflict.first().at(2).value<CommandId>(), 101u);
        QCOMPARE(registry.lookup(key("F9")), 0u);
        QCOMPARE(registry.lookup(key("F10")), 0u);
        QCOMPARE(registry.lookup(key("F11")), 0u);
        QCOMPARE(registry.lookup(key("F12")), 7u);

        QVERIFY(write_file(path, "[1]"));
        // A file that is no object is refused before anything is dropped, so the keys from the
        // earlier load remain.
        QVERIFY(!registry.load(path));
        QCOMPARE(registry.lookup(key("F12")), 7u);
    }

    void applyBindsOnlyRegistryKeys() {
        auto registry = defaults();
        CommandRouter router;
        QWidget first, second;
        LogCapture log;
        // With either argument missing, apply writes a log line and returns, which makes two lines
        // for the two calls.
        registry->apply(nullptr, &router);
        registry->apply(&first, nullptr);
        QCOMPARE(log.count(u"[ShortcutRegistry::apply] null parent or router"_s), 2);

        registry->apply(&first, &router);
        QCOMPARE(shortcuts_on(first), 2);
        // Created and skipped add up to the bindings: 2 + 49 = 51.
        QVERIFY(
            log.contains(u"[ShortcutRegistry::apply] created= 2 skipped= 49 total= 51 parent= QWidget"_s));
        // Applying again to the same widget has to replace the shortcuts. Qt treats two equal ones
        // on a widget as ambiguous and would not activate either in the normal way.
        registry->apply(&first, &router);
        QCOMPARE(shortcuts_on(first), 2);
        // Applying to another widget moves the shortcuts there. No events are processed in
        // between, so the first widget has to lose them during the call itself.
        registry->apply(&second, &router);
        QCOMPARE(shortcuts_on(first), 0);
        QCOMPARE(shortcuts_on(second), 2);
    }

    void applySurvivesADestroyedWidget() {
        auto registry = defaults();
        CommandRouter router;
        auto gone = std::make_unique<QWidget>();
        registry->apply(gone.get(), &router);
        // The widget deletes its child shortcuts with it, so the registry must notice that they
        // are gone before it clears the old set in the next apply.
        gone.reset();
        QWidget next;
        registry->apply(&next, &router);
        QCOMPARE(shortcuts_on(next), 2);
        registry.reset();  // destructor must not touch shortcuts of a dead widget either
        // Carries out pending deleteLater calls, as no event loop runs here; the count below is
        // then right whether the destructor deletes at once or later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(shortcuts_on(next), 0);
    }

    void pageDownIssuesNextPageForTheWidgetsTab() {
        auto registry = defaults();
        CommandRouter router;
        router.load_contracts(all_contracts());
        QStringList keys = router.lookup(302)->to;
        std::vector<std::unique_ptr<RecordingHandler>> handlers;
        // Each target of the row needs a handler to receive the command. They are held by pointer
        // because the router gets raw addresses, which must stay the same while the vector grows.
        for (const QString& k : keys) {
            handlers.push_back(std::make_unique<RecordingHandler>(k));
            router.register_handler(k, handlers.back().get());
        }
        QWidget viewer;
        viewer.setProperty("tab_id", 3);
        // Shortcuts react only in the active window and with the focus in the right place, so the
        // widget has to accept focus, and the test waits for both before pressing a key.
        viewer.setFocusPolicy(Qt::StrongFocus);
        viewer.show();
        viewer.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&viewer));
        viewer.setFocus();
        QTRY_VERIFY(viewer.hasFocus());
        registry->apply(&viewer, &router);

        QTest::keyClick(&viewer, Qt::Key_PageDown);
        // The first target stands for the row; being a reference, it also shows what arrives after
        // the second key press.
        const RecordingHandler& h = *handlers.front();
        QCOMPARE(h.received.size(), 1);
        QCOMPARE(h.received.first().id, 302u);
        QCOMPARE(h.received.first().tab, 3u);
        QCOMPARE(h.received.first().source, u"Keyboard"_s);
        QVERIFY(h.received.first().payload.isEmpty());

        // Setting an invalid QVariant removes the property. Nothing is applied again, so the tab
        // is read at each key press and becomes 0 when the widget has none.
        viewer.setProperty("tab_id", QVariant());
        QTest::keyClick(&viewer, Qt::Key_PageUp);
        // The count is the total of both presses, so Page Up arrived exactly once.
        QCOMPARE(h.received.size(), 2);
        QCOMPARE(h.received.last().id, 303u);
        QCOMPARE(h.received.last().tab, 0u);
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestShortcutRegistry)
#include "test_shortcut_registry.moc"
