// Records that cross the bridge interface, and the neutral answers of a bridge that implements only the pure
// operations.
#include <QTest>

#include "bridge/detail/annotation_types.h"
#include "bridge/ipdf_bridge.h"

using namespace pelmar;

namespace {

// A bridge with no engine behind it: every pure operation gives its neutral result.
class PureOnlyBridge : public IPdfBridge {
public:
    // Each pure operation of IPdfBridge needs an override here, or the class stays abstract and
    // the case that creates one no longer compiles. An operation newly made pure in the interface
    // therefore has to be added here too. Operations that have a body in the interface are left
    // out on purpose of the last case, which checks those inherited answers.
    QString name() const override { return QStringLiteral("pure"); }
    QString version() const override { return {}; }
    BridgeCapabilities capabilities() const override { return {}; }
    // open_document() is not overridden along with this, so the last case sees the interface's own
    // version of it; the same goes for save() and save_document().
    bool open(const QString&) override { return false; }
    void close() override {}
    bool is_open() const override { return false; }
    QImage render_page(int, float) override { return {}; }
    int page_count() override { return 0; }
    // The same value as a default-constructed QSizeF, which Qt treats as invalid, so it cannot be
    // mistaken for a page of zero size.
    QSizeF page_size(int) override { return {-1, -1}; }
    QString extract_text(int) override { return {}; }
    QList<SearchHit> search(const QString&) override { return {}; }
    QString document_title() override { return {}; }
    bool save(const QString&) override { return false; }
    bool edit_text(int, const QString&, const QString&) override { return false; }
    bool annotate(int, const Annotation&) override { return false; }
    bool insert_page(int, int, int) override { return false; }
    bool delete_page(int) override { return false; }
    bool delete_pages(const QList<int>&) override { return false; }
    bool rotate_page(int, int) override { return false; }
    bool extract_pages(const QString&, int, int) override { return false; }
    bool extract_pages(const QString&, const QList<int>&) override { return false; }
    bool merge_from(const QString&) override { return false; }
    bool merge_files(const QStringList&, const QString&) override { return false; }
    bool split_to_files(const QString&, const QString&, const std::function<bool()>&) override {
        return false;
    }
    QList<Annotation> get_annotations(int) override { return {}; }
    QList<Annotation> get_all_annotations() override { return {}; }
    bool apply_annotation(int, const Annotation&) override { return false; }
    bool clear_annotations(int) override { return false; }
    bool clear_all_annotations() override { return false; }
    QList<Bookmark> get_bookmarks() override { return {}; }
    bool set_bookmark(const Bookmark&) override { return false; }
    bool remove_bookmark(int) override { return false; }
    bool clear_bookmarks() override { return false; }
    QList<Link> get_links(int) override { return {}; }
    QList<Link> get_all_links() override { return {}; }
    CompareResult compare(const QString&, CompareMode) override { return {}; }
    bool is_thread_safe() const override { return false; }
    QString text_extract(TextPageHandle) override { return {}; }
    QString text_extract_range(TextPageHandle, int, int) override { return {}; }
    // Character indexes start at 0, so "no character here" needs a negative value.
    int char_index_at(TextPageHandle, double, double, double, double) override { return -1; }
    bool insert_text(int, double, double, const QString&, const QString&, double, bool, bool) override {
        return false;
    }
    bool delete_text_range(int, int, int) override { return false; }
    bool replace_text_range(int, int, int, const QString&, const QString&, double) override { return false; }
    bool insert_char(int, int, quint16) override { return false; }
    bool insert_pdf_at(const QString&, int) override { return false; }
    bool move_page(int, int) override { return false; }
    bool crop_page(int, const QRectF&, CropBoxes) override { return false; }
    bool extract_cropped_page(const QString&, int, const QRectF&) override { return false; }
    QString current_path() const override { return {}; }
};

}  // namespace

class BridgeRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // The records are created without any values, so each comparison sees what the type itself
    // sets. Code that fills in only some fields gets these values for the rest.
    void newRecordsHaveTheirDefaults() {
        const Annotation a;
        QCOMPARE(a.id, 0);
        QCOMPARE(a.page, 0);
        QCOMPARE(a.rect, QRectF(0, 0, 0, 0));
        QCOMPARE(a.color, QColor(255, 255, 0));
        // On Qt's scale of 0 to 255 this is about half opaque (128 / 255 ≈ 0.5), kept in a field
        // apart from the colour.
        QCOMPARE(a.alpha, 128);
        QCOMPARE(a.type, QStringLiteral("Highlight"));
        QVERIFY(a.contents.isEmpty() && a.author.isEmpty() && a.subject.isEmpty());
        QCOMPARE(a.modified, qint64(0));
        QVERIFY(a.quads.isEmpty() && a.points.isEmpty());
        QCOMPARE(a.width, 1.0);
        QVERIFY(a.flag);

        const Bookmark b;
        // A bookmark without a parent has -1 here, while its page starts at 0, the first page.
        QCOMPARE(b.parent, -1);
        QCOMPARE(b.page, 0);
        QCOMPARE(b.color, QColor(0, 0, 0));
        QVERIFY(b.flag);
        QVERIFY(b.children.isEmpty());

        const Link l;
        // The kind is held as a plain int, hence the cast of the enumerator.
        QCOMPARE(l.kind, int(LinkNone));
        // Unlike a bookmark's page, a link's target page starts at -1, so a new link does not
        // point to the first page.
        QCOMPARE(l.dest_page, -1);
        QCOMPARE(l.dest_point, QPointF(0, 0));
        QCOMPARE(l.color, QColor(0, 0, 255));
        QVERIFY(l.flag);
    }

    // Qt containers share their data until one side writes, so the copy has to be written to
    // before the check means anything. Changing a point and appending one leaves the copy with
    // (9,9), (3,4), (5,6), and the first annotation still with (1,2), (3,4).
    void copyingAnAnnotationCopiesItsPoints() {
        Annotation first;
        first.points = {QPointF(1, 2), QPointF(3, 4)};
        Annotation copy = first;
        copy.points[0] = QPointF(9, 9);
        copy.points.append(QPointF(5, 6));
        QCOMPARE(first.points.size(), 2);
        QCOMPARE(first.points.at(0), QPointF(1, 2));
    }

    void annotationKindIsParsedWithoutRegardToCase_data() {
        QTest::addColumn<QString>("name");
        // The kinds travel as int, here and in the comparison, so a mismatch is printed as two
        // numbers.
        QTest::addColumn<int>("kind");
        using detail::AnnotationKind;
        QTest::newRow("reader name") << "Highlight" << int(AnnotationKind::Highlight);
        QTest::newRow("lower case") << "strikeout" << int(AnnotationKind::StrikeOut);
        QTest::newRow("upper case") << "STICKY" << int(AnnotationKind::Sticky);
        // Names close in meaning keep kinds of their own: Text and Sticky, Ellipse and Circle,
        // Arrow and Line must not be folded together.
        QTest::newRow("Text is not Sticky") << "Text" << int(AnnotationKind::Text);
        QTest::newRow("tool name TextBox") << "TextBox" << int(AnnotationKind::TextBox);
        QTest::newRow("Ellipse is not Circle") << "ellipse" << int(AnnotationKind::Ellipse);
        QTest::newRow("Arrow is not Line") << "Arrow" << int(AnnotationKind::Arrow);
        QTest::newRow("Pen") << "Pen" << int(AnnotationKind::Pen);
        // A name outside the set is no error: it gives Other, and so does an empty name.
        QTest::newRow("outside the set") << "Stamp" << int(AnnotationKind::Other);
        QTest::newRow("empty") << "" << int(AnnotationKind::Other);
    }
    void annotationKindIsParsedWithoutRegardToCase() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QCOMPARE(int(detail::kind_for_name(name)), kind);
    }

    void pureOnlyBridgeGivesNeutralAnswers() {
        PureOnlyBridge bridge;
        // The calls go through the interface type, so the case uses only what IPdfBridge itself
        // declares.
        IPdfBridge& b = bridge;
        // A bridge without text pages hands out a null handle, so the text calls below must take
        // null and answer neutrally instead of reading through it.
        QCOMPARE(b.load_text_page(0), nullptr);
        // Returns nothing to compare; the case only needs it to come back from a null handle.
        b.close_text_page(nullptr);
        QCOMPARE(b.text_char_count(nullptr), 0);
        QCOMPARE(b.char_box(nullptr, 0), QRectF(0, 0, 0, 0));
        QCOMPARE(b.char_unicode(nullptr, 0), quint32(0));
        QCOMPARE(b.char_font_family(nullptr, 0), QString());
        QCOMPARE(b.char_font_size(nullptr, 0), 0.0);
        QCOMPARE(b.char_font_flags(nullptr, 0), 0);
        // Opaque black, which differs from a default-constructed QColor: that one is invalid.
        QCOMPARE(b.char_color(nullptr, 0), QColor(0, 0, 0, 255));
        QCOMPARE(b.page_media_origin(0), QPointF(0, 0));
        QCOMPARE(b.document_author(), QString());
        QVERIFY(!b.extract_pages_raster(QStringLiteral("/tmp/x.pdf"), {0}, 1.0f));
        QVERIFY(!b.delete_annotation_at(0, QRectF(0, 0, 10, 10), QStringLiteral("Highlight")));
        QVERIFY(!b.delete_annotations_by_type(0, QStringLiteral("Highlight")));
        // A bridge that only answers true or false still has to give callers a Status with a kind
        // and a reason. The reason is compared word for word, so a change to its wording in the
        // interface has to be made here as well.
        const Status opened = b.open_document(QStringLiteral("/tmp/x.pdf"));
        QVERIFY(!opened.ok());
        QCOMPARE(opened.error().kind(), FailureKind::Engine);
        QCOMPARE(opened.reason(), QStringLiteral("the bridge cannot load the file"));
        // Saving fails with the same kind as opening, and only the reason tells the two apart.
        const Status saved = b.save_document(QStringLiteral("/tmp/x.pdf"));
        QCOMPARE(saved.error().kind(), FailureKind::Engine);
        QCOMPARE(saved.reason(), QStringLiteral("the bridge cannot write the file"));
    }
};

// Runs without an application object, as the records and the stub bridge need no event loop.
QTEST_APPLESS_MAIN(BridgeRecordsTest)
#include "test_bridge_records.moc"
