// Duplicate of annotations another program wrote, in a file signed by another program: the save is an update
// after the signed bytes, and the copy in it keeps every key of its original but its place and what names
// the original alone, as in a full save (foreign_annotation_table.h): a Polygon stays a Polygon, a Caret a
// Caret. The signed bytes stay a prefix of the file, pdfsig finds the signature valid and qpdf's check
// passes, for a file with a cross-reference table, for one with object and cross-reference streams, and for
// one encrypted too.
#include <QTest>

#include <memory>

#include "tests/scenario/foreign_annotation_table.h"
#include "tests/scenario/scenario.h"

using pelmar::scenario::Scenario;
namespace foreign = pelmar::scenario::foreign;

class TestSignedCopiesWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        s_ = std::make_unique<Scenario>();
        QVERIFY(s_->start());
    }
    void cleanupTestCase() { s_.reset(); }

    void duplicateInASignedFileIsACopyOfTheOriginal_data() {
        foreign::add_rows({foreign::Edit::Duplicate}, {"Polygon", "PolyLine", "Caret"});
    }
    void duplicateInASignedFileIsACopyOfTheOriginal() {
        QFETCH(int, kind);
        QFETCH(int, edit);
        foreign::run_row(*s_, kind, foreign::Edit(edit),
                         {.streams = false, .signed_file = true, .encryption = {}});
    }

    void duplicateInASignedFileWithStreamsIsACopyOfTheOriginal_data() {
        foreign::add_rows({foreign::Edit::Duplicate}, {"Polygon"});
    }
    void duplicateInASignedFileWithStreamsIsACopyOfTheOriginal() {
        QFETCH(int, kind);
        QFETCH(int, edit);
        foreign::run_row(*s_, kind, foreign::Edit(edit),
                         {.streams = true, .signed_file = true, .encryption = {}});
    }

    // Encrypted as well (empty user password; AES with 128 and 256-bit keys, RC4): what the update writes
    // anew, the copy and the file's own annotations the signed revision keeps in an object stream, is
    // encrypted as the file's objects are, so every string and appearance reads as it did.
    void duplicateInAnEncryptedSignedFileIsACopyOfTheOriginal_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("encryption");
        const QStringList aes128{"--encrypt", "", "owner", "128", "--use-aes=y"};
        QTest::newRow("Polygon, AES-128") << foreign::kind_named("Polygon") << aes128;
        QTest::newRow("FreeText, AES-128") << foreign::kind_named("FreeText") << aes128;
        QTest::newRow("Caret, AES-256")
            << foreign::kind_named("Caret") << QStringList{"--encrypt", "", "owner", "256"};
        QTest::newRow("PolyLine, RC4-128")
            << foreign::kind_named("PolyLine")
            << QStringList{"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n"};
    }
    void duplicateInAnEncryptedSignedFileIsACopyOfTheOriginal() {
        QFETCH(int, kind);
        QFETCH(QStringList, encryption);
        QVERIFY(kind >= 0);
        foreign::run_row(*s_, kind, foreign::Edit::Duplicate,
                         {.streams = true, .signed_file = true, .encryption = encryption});
    }

private:
    std::unique_ptr<Scenario> s_;
};

PELMAR_SCENARIO_MAIN(TestSignedCopiesWindow)
#include "test_signed_copies_window.moc"
