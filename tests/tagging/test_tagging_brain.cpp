// The tagging brain over a scripted inspector, a real tab document and the real "draw" handler behind the
// command router: detection runs in the background, replaces the tag list in one step and shows one box per
// tag as an overlay without writing the document; repeated runs show nothing twice; cancel and failure keep
// the tags; and the tag list is edited as the sidebar asks.
#include "tests/tagging/detection_fixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/ui_state/state_manager.h"
#include "brain/tagging/detection_result_cache.h"
#include "brain/tagging/structure_store.h"
#include "brain/tagging/tagging_brain.h"
#include "bus/command_router.h"
#include "bus/command_table.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "handlers/draw_handler.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"
#include "tests/tagging/node_fixtures.h"

using namespace pelmar;
using namespace pelmar::brain::tagging;

namespace {

constexpr int kTab = 7;

QList<QRectF> squares(PdfiumBridge& bridge, int page) {
    QList<QRectF> out;
    for (const Annotation& a : bridge.get_annotations(page)) {
        if (a.type == QStringLiteral("Square")) out.append(a.rect);
    }
    return out;
}

TagNode tag(const QString& type, int page = 0, const QRectF& box = QRectF(72, 600, 200, 20)) {
    TagNode t;
    t.type = type;
    t.page = page;
    t.bbox = box;
    return t;
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList types_of(const QList<TagNode>& tags) {
    QStringList out;
    for (const TagNode& t : tags) out << t.type;
    return out;
}

}  // namespace

class TestTaggingBrain : public QObject {
    Q_OBJECT

    std::unique_ptr<app::EmbeddedPython> python_;
    QTemporaryDir dir_;
    QString doc_;

    // A router with the command table, the "draw" handler and tab kTab showing `doc_` as the active tab.
    struct Desk {
        test::RegisteredTab tab;
        ui_state::UIStateManager state;
        CommandRouter router;
        DrawHandler draw;
        explicit Desk(const QString& pdf) : tab(kTab, pdf), draw(nullptr, &state) {
            test::show_tab(state, kTab, tab.bridge().page_count(), 0);
            router.load_contracts(all_contracts());
            router.register_handler(QStringLiteral("draw"), &draw);
        }
    };

private slots:
    void initTestCase() {
        python_ = test::start_python(test::scripted_module_dir());
        doc_ = dir_.filePath("two.pdf");
        QVERIFY(test::make_numbered_pdf(doc_, 2));
    }
    void cleanupTestCase() { python_.reset(); }

    // Detection runs in the background: the call returns at once, the tags arrive in one step, and their
    // boxes are the viewer's overlay only: the document gains no annotation and is not marked modified.
    void detectionShowsBoxesWithoutWritingTheDocument() {
        test::script_report_document();
        Desk desk(doc_);
        TaggingBrain brain(&desk.router, nullptr);
        QSignalSpy changed(&brain, &TaggingBrain::tags_changed);
        QSignalSpy drawn(&brain, &TaggingBrain::highlight_emitted);
        QSignalSpy finished(&brain, &TaggingBrain::detection_finished);
        brain.auto_detect_full(&desk.tab.bridge());
        QVERIFY(brain.is_detecting());
        QVERIFY(brain.tags().isEmpty());
        QVERIFY(brain.wait_for_detection(30000));
        QCOMPARE(types_of(brain.tags()), (QStringList{"H1", "P", "H2", "H2"}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(drawn.size(), 1);
        QCOMPARE(drawn.first().first().toInt(), 4);
        QCOMPARE(brain.overlay_boxes(0).size(), 4);
        QVERIFY(squares(desk.tab.bridge(), 0).isEmpty());
        QVERIFY(!desk.state.state().modified);
        QCOMPARE(finished.size(), 1);
        QVERIFY(finished.first().at(0).toBool());
        QVERIFY(finished.first().at(2).toString().startsWith(QStringLiteral("Found 4 tags")));
    }

    // Running detection again finds the same tags and the same boxes, each once.
    void repeatedRunsDoNotDuplicateBoxes() {
        test::script_report_document();
        Desk desk(doc_);
        TaggingBrain brain(&desk.router, nullptr);
        brain.auto_detect_full(&desk.tab.bridge());
        QVERIFY(brain.wait_for_detection(30000));
        QSignalSpy changed(&brain, &TaggingBrain::tags_changed);
        brain.auto_detect_full(&desk.tab.bridge());
        QVERIFY(brain.wait_for_detection(30000));
        brain.auto_highlight();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(brain.overlay_boxes(0).size(), 4);
        QCOMPARE(brain.overlay_box_count(), 4);
    }

    // With the document's key, a second run over the unchanged document gives the same tags and writes
    // nothing: the structure cache and the stored tags stay byte for byte (every write encrypts afresh, so a
    // rewrite would change them). A page range is detected afresh and leaves the stored tags alone; a damaged
    // file of stored tags is a miss that the run replaces, never a failure.
    void secondRunOfAnUnchangedDocumentWritesNothing() {
        test::script_report_document();
        const QString hash = core::persistent::storage::DocCachePaths::document_hash(doc_);
        const QString structure = StructureStore::cache_file_path(hash);
        const QString stored = DetectionResultCache::file_path(hash);
        QFile::remove(structure);
        DetectionResultCache::remove(hash);
        Desk desk(doc_);
        TaggingBrain brain(&desk.router, nullptr);
        brain.set_cache_key_source([](IPdfBridge*) { return QByteArray(32, 'k'); });
        brain.auto_detect_full(&desk.tab.bridge());
        QVERIFY(brain.wait_for_detection(30000));
        const QStringList first = types_of(brain.tags());
        QCOMPARE(first, (QStringList{"H1", "P", "H2", "H2"}));
        QTRY_VERIFY(QFile::exists(stored) && QFile::exists(structure));
        const QByteArray structure_bytes = file_bytes(structure);
        const QByteArray stored_bytes = file_bytes(stored);

        brain.auto_detect_full(&desk.tab.bridge());
        QVERIFY(brain.wait_for_detection(30000));
        QCOMPARE(types_of(brain.tags()), first);
        QCOMPARE(brain.tags().first().text, QStringLiteral("INTRODUCTION"));
        QTest::qWait(200);
        QCOMPARE(file_bytes(structure), structure_bytes);
        QCOMPARE(file_bytes(stored), stored_bytes);

        brain.auto_detect_full_range(&desk.tab.bridge(), 1, 1);
        QVERIFY(brain.wait_for_detection(30000));
        QVERIFY(brain.tags().isEmpty());  // the second page holds only blank runs
        QTest::qWait(200);
        QCOMPARE(file_bytes(stored), stored_bytes);  // a range run leaves the whole run's tags alone

        QByteArray damaged = stored_bytes;
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
        {
            QFile file(stored);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
        }
        QSignalSpy finished(&brain, &TaggingBrain::detection_finished);
        brain.auto_detect_full(&desk.tab.bridge());
        QVERIFY(brain.wait_for_detection(30000));
        QVERIFY(finished.last().at(0).toBool());
        QCOMPARE(types_of(brain.tags()), first);
        QTRY_VERIFY(file_bytes(stored) != damaged);
    }

    // Cancel stops the run; its result never replaces the tags, and the outcome says so.
    void cancelledRunKeepsTheTags() {
        test::script_report_document();
        Desk desk(doc_);
        TaggingBrain brain(&desk.router, nullptr);
        brain.add_tag(tag("P"));
        QSignalSpy finished(&brain, &TaggingBrain::detection_finished);
        brain.auto_detect_full(&desk.tab.bridge());
        brain.cancel_detection();
        QVERIFY(!brain.is_detecting());
        QTest::qWait(200);
        QCOMPARE(types_of(brain.tags()), QStringList{"P"});
        QCOMPARE(finished.size(), 1);
        QVERIFY(finished.first().at(1).toBool());
        QCOMPARE(finished.first().at(2).toString(), QStringLiteral("Structure detection cancelled"));
    }

    void failedRunKeepsTheTagsAndSaysWhy() {
        test::script_runs(QString());
        Desk desk(doc_);
        TaggingBrain brain(&desk.router, nullptr);
        brain.add_tag(tag("P"));
        QSignalSpy progress(&brain, &TaggingBrain::auto_detect_progress);
        QSignalSpy finished(&brain, &TaggingBrain::detection_finished);
        brain.auto_detect_full(&desk.tab.bridge());
        QVERIFY(brain.wait_for_detection(30000));
        QCOMPARE(brain.tags().size(), 1);
        QCOMPARE(progress.last(), (QList<QVariant>{0, 0, QStringLiteral("Failed")}));
        QCOMPARE(finished.last().at(2).toString(),
                 QStringLiteral("Structure detection failed: no text found in the document"));
        QVERIFY(squares(desk.tab.bridge(), 0).isEmpty());
    }

    // A run that finds nothing but a page number says so rather than counting its tags.
    void runFindingOnlyFurnitureSaysItFoundNothing() {
        test::script_runs(QStringLiteral("('7', 300, 30, 9)"));
        Desk desk(doc_);
        TaggingBrain brain(&desk.router, nullptr);
        QSignalSpy finished(&brain, &TaggingBrain::detection_finished);
        brain.auto_detect_full(&desk.tab.bridge());
        QVERIFY(brain.wait_for_detection(30000));
        QCOMPARE(finished.size(), 1);
        QVERIFY(!holds_content(brain.tags()));
        QCOMPARE(finished.last().at(2).toString(),
                 QStringLiteral("Structure detection found no text to tag"));
    }

    void closedDocumentOnlyStoresTheBridge() {
        PdfiumBridge closed;
        TaggingBrain brain(nullptr, nullptr);
        QSignalSpy progress(&brain, &TaggingBrain::auto_detect_progress);
        brain.auto_detect_full(&closed);
        QCOMPARE(brain.bridge(), &closed);
        QVERIFY(progress.isEmpty());
        QVERIFY(!brain.is_detecting());
    }

    void rangeDetectionShowsOnlyItsPages() {
        test::script_report_document();
        Desk desk(doc_);
        TaggingBrain brain(&desk.router, nullptr);
        QSignalSpy drawn(&brain, &TaggingBrain::highlight_emitted);
        brain.auto_detect_full_range(&desk.tab.bridge(), 1, 1);
        QVERIFY(brain.wait_for_detection(30000));
        QVERIFY(brain.tags().isEmpty());  // the second page holds only blank runs
        QVERIFY(drawn.isEmpty());
        brain.auto_detect_full_range(&desk.tab.bridge(), 0, 0);
        QVERIFY(brain.wait_for_detection(30000));
        QCOMPARE(brain.tags().size(), 4);
        QCOMPARE(drawn.size(), 1);
        QCOMPARE(drawn.first().first().toInt(), 4);
    }

    // Letter page 612 x 792: a box clipped to 1.5 points is not shown but its tag counts; exactly 2 points is
    // shown; a tag wholly off the page shows nothing.
    void clippedBoxesBelowTwoPointsAreNotShown() {
        Desk desk(doc_);
        TaggingBrain brain(&desk.router, nullptr);
        test::script_runs(QString());
        brain.auto_detect_full(&desk.tab.bridge());  // fails, but keeps the bridge for page sizes
        QVERIFY(brain.wait_for_detection(30000));
        brain.add_tag(tag("P", 0, QRectF(100, 790.5, 100, 10)));
        brain.add_tag(tag("P", 0, QRectF(100, 790, 100, 10)));
        brain.add_tag(tag("P", 0, QRectF(700, 100, 50, 50)));
        brain.add_tag(tag("P", -1));
        QSignalSpy drawn(&brain, &TaggingBrain::highlight_emitted);
        brain.auto_highlight();
        QCOMPARE(drawn.first().first().toInt(), 3);
        const QList<QRectF> rects = brain.overlay_boxes(0);
        QCOMPARE(rects.size(), 1);
        QCOMPARE(rects.first().height(), 2.0);
        QVERIFY(squares(desk.tab.bridge(), 0).isEmpty());
    }

    void bookmarksAreDisabled() {
        TaggingBrain brain(nullptr, nullptr);
        QSignalSpy finished(&brain, &TaggingBrain::auto_detect_finished);
        brain.auto_detect_from_bookmarks(nullptr);
        const auto result = finished.first().first().value<BookmarkDetectionResult>();
        QVERIFY(!result.success);
        QCOMPARE(result.message, QStringLiteral("Bookmark detection disabled"));
    }

    void listEditsSignalOnlyOnChange() {
        TaggingBrain brain(nullptr, nullptr);
        QSignalSpy changed(&brain, &TaggingBrain::tags_changed);
        brain.clear_tags();
        QCOMPARE(changed.size(), 0);
        brain.add_tag(tag("P"));
        brain.add_tag(tag("H1"));
        brain.remove_tag(5);
        QCOMPARE(changed.size(), 2);
        brain.remove_tag(0);
        QCOMPARE(types_of(brain.tags()), QStringList{"H1"});
        brain.clear_tags();
        QCOMPARE(changed.size(), 4);
    }

    void replaceRules() {
        TaggingBrain brain(nullptr, nullptr);
        for (const char* t : {"P", "H1", "P"}) brain.add_tag(tag(t));
        QSignalSpy changed(&brain, &TaggingBrain::tags_changed);

        ReplaceOptions nothing;
        QCOMPARE(brain.replace_all(nothing), 0);
        QCOMPARE(changed.size(), 0);

        ReplaceOptions style;  // replace_tag with an empty find_tag: style only, first tag
        style.replace_tag = true;
        style.set_size = true;
        style.size = 14;
        QCOMPARE(brain.replace_first(style), 0);
        QCOMPARE(brain.tags()[0].type, QStringLiteral("P"));
        QCOMPARE(brain.tags()[0].font_size, 14);

        ReplaceOptions retag;
        retag.replace_tag = true;
        retag.find_tag = QStringLiteral("H1");
        retag.new_tag = QStringLiteral("H2");
        retag.set_bold = true;
        retag.bold = true;
        QCOMPARE(brain.replace_first(retag), 1);
        QCOMPARE(brain.tags()[1].type, QStringLiteral("H2"));
        QVERIFY(brain.tags()[1].bold);
        QCOMPARE(brain.replace_first(retag), -1);

        retag.find_tag = QStringLiteral("P");
        QCOMPARE(brain.replace_all(retag), 2);
        QCOMPARE(types_of(brain.tags()), (QStringList{"H2", "H2", "H2"}));
        const int before = int(changed.size());
        brain.replace_all_types(QStringLiteral("H2"), QStringLiteral("P"));
        brain.replace_all_types(QStringLiteral("H9"), QStringLiteral("P"));
        QCOMPARE(changed.size(), before + 1);
        QCOMPARE(types_of(brain.tags()), (QStringList{"P", "P", "P"}));
    }

    void lineRectanglesTopFirst() {
        QList<CharStyle> chars;
        const auto add = [&](double x, double y) {
            CharStyle c;
            c.bbox = QRectF(x, y, 5, 10);
            chars.append(c);
        };
        add(10, 100);
        add(20, 700);
        add(30, 100.5);
        add(40, 400);
        CharStyle unplaced;
        chars.append(unplaced);
        const QList<QRectF> rects = TaggingBrain(nullptr, nullptr).build_line_rects_from_chars(chars);
        QCOMPARE(rects,
                 (QList<QRectF>{QRectF(20, 700, 5, 10), QRectF(40, 400, 5, 10), QRectF(10, 100, 25, 10.5)}));
    }

    void tagsFromFormattedNodes() {
        FormattedDocument doc;
        FormattedNode heading =
            test::text_node(QStringLiteral("Title"), QRectF(72, 700, 100, 20), 18.6, 0, 5, 2);
        FormattedNode note = test::text_node(QString(90, u'n'), QRectF(72, 100, 100, 10), 8, 12, 0, 5);
        FormattedNode skipped = test::text_node(QStringLiteral("skip"), QRectF(), 10);
        skipped.excluded = true;
        doc.nodes = {heading, note, skipped, test::text_node(QString(), QRectF(), 10)};
        TaggingBrain brain(nullptr, nullptr);
        QSignalSpy changed(&brain, &TaggingBrain::tags_changed);
        brain.build_tags_from_formatted(doc);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(types_of(brain.tags()), (QStringList{"H2", "Footnote"}));
        QCOMPARE(brain.tags()[0].section, QStringLiteral("front"));
        QCOMPARE(brain.tags()[0].font_size, 18);
        QCOMPARE(brain.tags()[0].runs.size(), 1);
        QCOMPARE(brain.tags()[0].color, QColor(Qt::black));
        QCOMPARE(brain.tags()[1].section, QStringLiteral("body"));
        QVERIFY(brain.tags()[1].is_footnote);
        QCOMPARE(brain.tags()[1].alt_text.size(), 80);
        QVERIFY(brain.tags()[1].runs.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTaggingBrain)
#include "test_tagging_brain.moc"
