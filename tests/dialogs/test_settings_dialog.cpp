/*
 * Tests the settings dialog against the real settings file: a choice made in its combo box must
 * reach both the file and the AppSettings singleton on OK, and neither on Cancel. The combo's
 * index is the number stored under Behavior/open_behavior. File and singleton are shared by the
 * tests, so init() resets both before each one.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "app/app_settings.h"
#include "app/settings_file.h"
#include "tests/support/modal_dialog.h"
#include "ui/dialogs/settings_dialog.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_settings_dialog {

using namespace pelmar;
using pelmar::ui::dialogs::SettingsDialog;

namespace {

QByteArray ini_text() {
    QFile file(core::settings_file_path());
    // A missing file reads as empty text, so the checks on its content fail cleanly.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void press(QDialog& d, QDialogButtonBox::StandardButton which) {
    d.findChild<QDialogButtonBox*>()->button(which)->click();
}

}  // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // The file goes first and the load second: loading with no file puts the singleton back to
        // its defaults, dropping what the previous test stored.
        QFile::remove(core::settings_file_path());
        AppSettings::instance()->load();
    }

    void okWritesTheChosenBehaviour() {
        SettingsDialog d;
        auto* combo = d.findChild<QComboBox*>(QStringLiteral("open_behavior"));
        QCOMPARE(combo->currentText(), QStringLiteral("Same Window (Tabs)"));
        combo->setCurrentIndex(2);
        press(d, QDialogButtonBox::Ok);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY2(ini_text().contains("[Behavior]\nopen_behavior=2"), ini_text().constData());
        QCOMPARE(int(AppSettings::instance()->open_behavior()), 2);
        // A second dialog shows that the choice is read back from the settings, not just kept in
        // the first one's widgets.
        SettingsDialog again;
        QCOMPARE(again.findChild<QComboBox*>(QStringLiteral("open_behavior"))->currentIndex(), 2);
    }

    void cancelLeavesTheFileAlone() {
        SettingsDialog d;
        d.findChild<QComboBox*>(QStringLiteral("open_behavior"))->setCurrentIndex(1);
        press(d, QDialogButtonBox::Cancel);
        // init() removed the file, so its absence proves that Cancel wrote nothing at all.
        QVERIFY(!QFile::exists(core::settings_file_path()));
        QCOMPARE(int(AppSettings::instance()->open_behavior()), 0);
    }

    void openSettingsRunsTheDialogModally() {
        // The handler is registered first, since open_settings() blocks until the dialog is
        // closed.
        pelmar::test::when_modal<SettingsDialog>([](SettingsDialog* d) {
            d->findChild<QComboBox*>(QStringLiteral("open_behavior"))->setCurrentIndex(1);
            press(*d, QDialogButtonBox::Ok);
        });
        QCOMPARE(ui::dialogs::open_settings(nullptr), int(QDialog::Accepted));
        QVERIFY(ini_text().contains("open_behavior=1"));
    }

    void storedValueOutOfRangeShowsTheFirstEntry() {
        {
            // The inner scope matters: QSettings writes to disk at the latest in its destructor,
            // and the load that follows must find the 7 there.
            QSettings s(core::settings_file_path(), QSettings::IniFormat);
            s.setValue(QStringLiteral("Behavior/open_behavior"), 7);
        }
        AppSettings::instance()->load();
        SettingsDialog d;
        QCOMPARE(d.findChild<QComboBox*>(QStringLiteral("open_behavior"))->currentIndex(), 0);
        // OK without touching the combo stores the entry shown, so the invalid 7 is replaced by 0.
        press(d, QDialogButtonBox::Ok);
        QVERIFY(ini_text().contains("open_behavior=0"));
    }
};

}  // namespace test_settings_dialog

QTEST_MAIN(test_settings_dialog::TestSettingsDialog)
#include "test_settings_dialog.moc"
