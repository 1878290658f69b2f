// Delete, undo, redo and move of annotations a file brought with it, written by another program: the saved
// file differs from the opened one only in the keys the edit is about (foreign_annotation_table.h).
#include <QTest>

#include <memory>

#include "tests/scenario/foreign_annotation_table.h"
#include "tests/scenario/scenario.h"

using pelmar::scenario::Scenario;
namespace foreign = pelmar::scenario::foreign;

class TestForeignAnnotationEdits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        s_ = std::make_unique<Scenario>();
        QVERIFY(s_->start());
    }
    void cleanupTestCase() { s_.reset(); }

    void editChangesOnlyTheKeysItIsAbout_data() {
        foreign::add_rows({foreign::Edit::DeleteUndo, foreign::Edit::DeleteUndoRedo, foreign::Edit::Move,
                           foreign::Edit::MoveUndo});
    }
    void editChangesOnlyTheKeysItIsAbout() {
        QFETCH(int, kind);
        QFETCH(int, edit);
        foreign::run_row(*s_, kind, foreign::Edit(edit));
    }

private:
    std::unique_ptr<Scenario> s_;
};

PELMAR_SCENARIO_MAIN(TestForeignAnnotationEdits)
#include "test_foreign_annotation_edits.moc"
