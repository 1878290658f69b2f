/*
 * Tests the shortcut editor from key capture to saved overrides. A row is selected in the command
 * tree, a key press goes to the capture field, and the change stays pending in the dialog until OK
 * passes it to the ShortcutRegistry and the JSON overrides file; Cancel drops it. Most tests fill
 * their own registry with three known commands, but the overrides file is shared, so it is removed
 * before each test.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QTest>

#include "bus/shortcut_registry.h"
#include "tests/support/modal_dialog.h"
#include "ui/dialogs/shortcut_capture_edit.h"
#include "ui/dialogs/shortcut_editor_dialog.h"

using namespace pelmar;
using pelmar::ui::dialogs::ShortcutCaptureEdit;
using pelmar::ui::dialogs::ShortcutEditorDialog;

namespace {

const QKeySequence kCtrlS(QStringLiteral("Ctrl+S"));
const QKeySequence kCtrlO(QStringLiteral("Ctrl+O"));

// Three commands: Save (Ctrl+S), Open (Ctrl+O) and Blank (no default key).
void fill(ShortcutRegistry& reg) {
    // Ids start at 1 because lookup() answers 0 when no command owns a key.
    reg.register_with_meta(1, kCtrlS, QStringLiteral("Save"), QStringLiteral("Save document"),
                           ShortcutCategory::File);
    reg.register_with_meta(2, kCtrlO, QStringLiteral("Open"), QStringLiteral("Open file"),
                           ShortcutCategory::File);
    reg.register_with_meta(3, QKeySequence(), QStringLiteral("Blank"), QString(), ShortcutCategory::Tools);
}

QJsonObject overrides() {
    QFile file(ShortcutEditorDialog::overrides_path());
    // No file and an empty file both give an empty object. The keys are command ids in decimal,
    // the values key sequences as text.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

ShortcutCaptureEdit* capture(QDialog& d) {
    return d.findChild<ShortcutCaptureEdit*>(QStringLiteral("capture"));
}

void select(QDialog& d, const QString& name) {
    auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("commands"));
    // Column 0 holds the command name. Exactly one match is required, as otherwise the key press
    // that follows could edit the wrong command.
    const QList<QTreeWidgetItem*> items = tree->findItems(name, Qt::MatchExactly, 0);
    if (items.size() != 1) qFatal("no row %s", qPrintable(name));
    // Making the row current is what ties the capture field to this command.
    tree->setCurrentItem(items.first());
}

QString shown(QDialog& d, const QString& name) {
    auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("commands"));
    // Column 1 is the key as the dialog displays it, including changes not yet confirmed. The row
    // must exist, since value(0) of an empty list is a null pointer.
    return tree->findItems(name, Qt::MatchExactly, 0).value(0)->text(1);
}

void press(QDialog& d, QDialogButtonBox::StandardButton which) {
    d.findChild<QDialogButtonBox*>()->button(which)->click();
}

}  // namespace

class TestShortcutEditor : public QObject {
    Q_OBJECT
private slots:
    void init() { QFile::remove(ShortcutEditorDialog::overrides_path()); }

    // Keys the window handles itself (Ctrl+Tab, Ctrl+Shift+Tab) are shown but cannot be edited: a change could
    // never take effect.
    void fixedKeysAreReadOnly() {
        ShortcutRegistry reg;
        // Even with an empty argument the registry ends up holding the built-in commands 1443 and
        // 300 looked for below.
        reg.load_from_contracts({});
        ShortcutEditorDialog d(&reg);
        auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("commands"));
        QTreeWidgetItem* fixed = nullptr;
        QTreeWidgetItem* free = nullptr;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            // The command id is kept as item data on the name column, so rows can be identified
            // without relying on their text or order.
            const uint id = item->data(0, Qt::UserRole).toUInt();
            if (id == 1443) fixed = item;  // Ctrl+Tab, the window's own key
            if (id == 300) free = item;    // Zoom In, a menu key
        }
        // QVERIFY leaves the function on failure, so neither pointer is used while null.
        QVERIFY(fixed && free);
        tree->setCurrentItem(fixed);
        QVERIFY(!capture(d)->isEnabled());
        tree->setCurrentItem(free);
        QVERIFY(capture(d)->isEnabled());
    }

    void captureTurnsOneKeyPressIntoASequence() {
        ShortcutCaptureEdit edit;
        QSignalSpy changed(&edit, &ShortcutCaptureEdit::sequenceChanged);
        // Control pressed while Shift is held (the event adds the pressed modifier itself).
        QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier);
        // sendEvent() delivers at once, so the event can live on the stack and the text can be
        // checked right after.
        QApplication::sendEvent(&edit, &control);
        QCOMPARE(edit.text(), QStringLiteral("Ctrl+Shift+"));
        // Modifiers alone are shown as a preview ending in a plus sign, but they are not yet a
        // shortcut and must not be announced.
        QCOMPARE(changed.count(), 0);
        QTest::keyClick(&edit, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(edit.sequence(), kCtrlS);
        QCOMPARE(edit.text(), QStringLiteral("Ctrl+S"));
        QCOMPARE(changed.count(), 1);
        // Backspace clears the field even with Shift held, instead of being recorded as
        // Shift+Backspace.
        QTest::keyClick(&edit, Qt::Key_Backspace, Qt::ShiftModifier);
        QVERIFY(edit.sequence().isEmpty());
        QVERIFY(edit.text().isEmpty());
        QCOMPARE(changed.count(), 2);
        // Clearing is announced like any other change, with an empty sequence, so a listener can
        // tell that the binding is to be removed.
        QVERIFY(changed.last().first().value<QKeySequence>().isEmpty());
    }

    // A cleared field must take the binding away after OK (the overrides file remembers it), not silently
    // keep the old key.
    void clearingABindingReallyClearsItAfterOk() {
        ShortcutRegistry reg;
        fill(reg);
        ShortcutEditorDialog d(&reg);
        select(d, QStringLiteral("Save"));
        QCOMPARE(capture(d)->text(), QStringLiteral("Ctrl+S"));
        QTest::keyClick(capture(d), Qt::Key_Delete);
        // The tree shows the cleared key at once, before OK.
        QCOMPARE(shown(d, QStringLiteral("Save")), QString());
        press(d, QDialogButtonBox::Ok);
        QVERIFY(reg.current(1).isEmpty());
        QCOMPARE(reg.lookup(kCtrlS), CommandId(0));
        QCOMPARE(overrides().value(QStringLiteral("1")).toString(), QString());
        // toString() gives an empty string for a missing entry as well, so the entry's presence
        // has to be checked separately: an explicit empty value is what records the clearing.
        QVERIFY(overrides().contains(QStringLiteral("1")));
        ShortcutRegistry reloaded;
        // The second registry starts with the default Ctrl+S again, so an empty binding after
        // loading can come only from the file.
        fill(reloaded);
        QVERIFY(reloaded.load_user_overrides(ShortcutEditorDialog::overrides_path()));
        QVERIFY(reloaded.current(1).isEmpty());
    }

    void okAppliesEachPendingChange_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QKeySequence>("before");  // assigned in the registry before the dialog opens
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QKeySequence>("after");
        QTest::addColumn<bool>("in_file");
        // An entry is written only when the final key differs from the command's default. Going
        // back from Ctrl+Shift+S to Ctrl+S makes Save uncustomised and leaves no entry.
        QTest::newRow("own default resets") << "Save" << QKeySequence(QStringLiteral("Ctrl+Shift+S"))
                                            << int(Qt::Key_S) << int(Qt::ControlModifier) << kCtrlS << false;
        // Blank has no default, so removing Ctrl+U also brings it back to its default and nothing
        // is stored.
        QTest::newRow("clearing a command without default")
            << "Blank" << QKeySequence(QStringLiteral("Ctrl+U")) << int(Qt::Key_Delete) << 0 << QKeySequence()
            << false;
        QTest::newRow("new key") << "Blank" << QKeySequence() << int(Qt::Key_J) << int(Qt::ControlModifier)
                                 << QKeySequence(QStringLiteral("Ctrl+J")) << true;
    }
    void okAppliesEachPendingChange() {
        QFETCH(QString, row);
        QFETCH(QKeySequence, before);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QKeySequence, after);
        QFETCH(bool, in_file);
        ShortcutRegistry reg;
        fill(reg);
        // These ids must match the ones fill() registers.
        const CommandId id = row == QStringLiteral("Save") ? 1 : 3;
        // An empty "before" leaves the command with its default key.
        if (!before.isEmpty()) QVERIFY(reg.assign(id, before, true));
        ShortcutEditorDialog d(&reg);
        select(d, row);
        // Key and modifiers travel through the table as ints and are cast back here.
        QTest::keyClick(capture(d), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        press(d, QDialogButtonBox::Ok);
        QCOMPARE(reg.current(id), after);
        QCOMPARE(reg.is_customized(id), in_file);
        QCOMPARE(overrides().contains(QString::number(id)), in_file);
    }

    void takingAnotherCommandsKeyWarnsThenMovesIt() {
        ShortcutRegistry reg;
        fill(reg);
        ShortcutEditorDialog d(&reg);
        select(d, QStringLiteral("Open"));
        QTest::keyClick(capture(d), Qt::Key_S, Qt::ControlModifier);
        auto* conflict = d.findChild<QLabel*>(QStringLiteral("conflict"));
        // The conflict is a notice, not a refusal: the captured key stays pending and OK still
        // applies it.
        QVERIFY(!conflict->isHidden());
        QCOMPARE(conflict->text(), QStringLiteral("⚠ Conflict: Ctrl+S is already assigned to \"Save\""));
        QCOMPARE(reg.current(2), kCtrlO);  // nothing reaches the registry before OK
        press(d, QDialogButtonBox::Ok);
        QCOMPARE(reg.current(2), kCtrlS);
        // The key has moved, so the former owner is left without one; a sequence belongs to one
        // command at a time.
        QVERIFY(reg.current(1).isEmpty());
    }

    void cancelDropsEveryPendingChange() {
        ShortcutRegistry reg;
        fill(reg);
        ShortcutEditorDialog d(&reg);
        select(d, QStringLiteral("Save"));
        QTest::keyClick(capture(d), Qt::Key_Delete);
        // Changing rows leaves a clearing pending on one command and a new key on another, so
        // Cancel has to drop more than the current row's change.
        select(d, QStringLiteral("Open"));
        QTest::keyClick(capture(d), Qt::Key_K, Qt::ControlModifier);
        press(d, QDialogButtonBox::Cancel);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(reg.current(1), kCtrlS);
        QCOMPARE(reg.current(2), kCtrlO);
        QVERIFY(!QFile::exists(ShortcutEditorDialog::overrides_path()));
    }

    void openShortcutEditorRunsTheDialogModally() {
        ShortcutRegistry reg;
        fill(reg);
        // Registered before the call because open_shortcut_editor() returns only when the dialog
        // has closed.
        pelmar::test::when_modal<ShortcutEditorDialog>([](ShortcutEditorDialog* d) {
            select(*d, QStringLiteral("Blank"));
            QTest::keyClick(capture(*d), Qt::Key_J, Qt::ControlModifier);
            press(*d, QDialogButtonBox::Ok);
        });
        QCOMPARE(pelmar::ui::dialogs::open_shortcut_editor(&reg, nullptr), int(QDialog::Accepted));
        QCOMPARE(reg.current(3), QKeySequence(QStringLiteral("Ctrl+J")));
        QCOMPARE(overrides().value(QStringLiteral("3")).toString(), QStringLiteral("Ctrl+J"));
    }

    void capturingWithoutASelectedRowRecordsNothing() {
        ShortcutRegistry reg;
        fill(reg);
        ShortcutEditorDialog d(&reg);
        QTest::keyClick(capture(d), Qt::Key_K, Qt::ControlModifier);
        // The field still displays what was pressed, but with no current row there is no command
        // to attach it to, so OK has nothing to apply.
        QCOMPARE(capture(d)->text(), QStringLiteral("Ctrl+K"));
        press(d, QDialogButtonBox::Ok);
        QCOMPARE(reg.lookup(QKeySequence(QStringLiteral("Ctrl+K"))), CommandId(0));
        QVERIFY(overrides().isEmpty());
    }

    void categoryFilterAndTextFilterTakeTurns() {
        ShortcutRegistry reg;
        fill(reg);
        ShortcutEditorDialog d(&reg);
        auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("commands"));
        // Collects the names of rows that are not hidden, in tree order. Filtering hides rows and
        // does not remove them, so all items remain to be walked.
        const auto visible = [tree] {
            QStringList names;
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                if (!tree->topLevelItem(i)->isHidden()) names << tree->topLevelItem(i)->text(0);
            }
            return names;
        };
        // The match is found in the key text and ignores case: the name "Open" does not contain
        // "ctrl+o".
        d.findChild<QLineEdit*>(QStringLiteral("filter"))->setText(QStringLiteral("ctrl+o"));
        QCOMPARE(visible(), QStringList{QStringLiteral("Open")});
        auto* category = d.findChild<QComboBox*>(QStringLiteral("category"));
        // The entry is looked up by its category value, so the test does not depend on the combo's
        // order. The text filter still holds "ctrl+o", which Blank does not match, so the filter
        // changed last is the one that counts.
        category->setCurrentIndex(category->findData(int(ShortcutCategory::Tools)));
        QCOMPARE(visible(), QStringList{QStringLiteral("Blank")});
    }
};

QTEST_MAIN(TestShortcutEditor)
#include "test_shortcut_editor.moc"
