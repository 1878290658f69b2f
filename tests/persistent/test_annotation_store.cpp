// The annotation store: the JSON form, saving and loading pages, and unreadable page files treated as misses.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "core/persistent/crypto/crypto.h"
#include "core/persistent/storage/annotation_store.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/encrypted_file.h"
#include "tests/support/test_env.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_annotation_store {

using namespace pelmar::core::persistent::storage;
using pelmar::test::TempXdg;

namespace {

// Stores and direct calls to DocCachePaths both use this one hash, so the paths the tests compute
// and the files the store writes fall in the same directory.
const QString kHash = QStringLiteral("e13dee54bfc1b26042c1fec4b1d8ef2054b22fa1ab1263adce665eb013f829d5");
// The length matters: with 32 bytes the store reports itself ready, while a 31-byte key, tried
// further down, leaves it unusable.
const QByteArray kKey(32, 'a');

// Values are chosen to differ from what a reader falls back on, such as opacity 200 against 255,
// stroke width 2.5 against 1.0 and parent 7 against -1, so a member lost on the way shows up as a
// mismatch.
StoredAnnotation sample_annotation() {
    StoredAnnotation a;
    a.id = 41;
    a.page = 3;
    a.type = QStringLiteral("Ink");
    a.rect = QRectF(10.5, 20.25, 100, 50);
    a.color = QColor(10, 20, 30, 128);
    a.opacity = 200;
    a.text = QStringLiteral("note — with “quotes”");
    a.author = QStringLiteral("Pelmar");
    a.subject = QStringLiteral("subject");
    // Too large for 32 bits, so a narrowing conversion anywhere in saving or loading would change
    // it.
    a.modified = 1'700'000'000'123LL;
    a.stroke_width = 2.5;
    a.parent_shape_id = 7;
    a.path = {QPointF(1, 2), QPointF(3.5, 4.5), QPointF(6, 7)};
    // The lengths add up to the three points in path: 2 + 1.
    a.stroke_lengths = {2, 1};
    a.interior = QColor(255, 255, 0);
    a.quads = {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)};
    a.kept = {{QStringLiteral("NM"), QStringLiteral("ink-7f3a")}, {QStringLiteral("M"), QStringLiteral("D:20240102030405Z")}};
    return a;
}

// Encrypts the given JSON under kKey without going through serialize, so a test can plant a page
// in a form the store itself would not write. A failed QCOMPARE returns from this helper only; the
// test is marked as failed but the calling slot carries on.
void write_plaintext_page(const QString& path, const QByteArray& json) {
    QCOMPARE(EncryptedFile(kKey).write(path, json), StorageError::Ok);
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name. Where a TempXdg is used, it is declared before the store, so it outlives
// it.
class AnnotationStoreTest : public QObject {
    Q_OBJECT

private slots:
    void roundTripKeepsEveryMember() {
        TempXdg xdg;
        AnnotationStore store(kHash, kKey);
        QVERIFY(store.is_ready());
        // Saved next to the full sample to show that members left empty come back empty, and don't
        // pick up values from their neighbour in the list.
        StoredAnnotation plain;
        plain.page = 3;
        QVERIFY(store.save_page(3, {sample_annotation(), plain}));
        // The page number is padded with zeros to five digits, so page 3 becomes 00003.
        QCOMPARE(store.page_file_path(3), DocCachePaths::annotation_dir(kHash) + "/page_00003.json.enc");
        const QList<StoredAnnotation> back = store.load_page(3);
        QCOMPARE(store.last_error(), StorageError::Ok);
        QCOMPARE(back.size(), 2);
        // Members are compared one by one so that a failure names the one that was lost. A member
        // added to StoredAnnotation needs a value in sample_annotation and a line here.
        const StoredAnnotation a = sample_annotation();
        const StoredAnnotation& b = back.first();
        QCOMPARE(b.id, a.id);
        QCOMPARE(b.page, a.page);
        QCOMPARE(b.type, a.type);
        QCOMPARE(b.rect, a.rect);
        QCOMPARE(b.color, a.color);
        QCOMPARE(b.opacity, a.opacity);
        QCOMPARE(b.text, a.text);
        QCOMPARE(b.author, a.author);
        QCOMPARE(b.subject, a.subject);
        QCOMPARE(b.modified, a.modified);
        QCOMPARE(b.stroke_width, a.stroke_width);
        QCOMPARE(b.parent_shape_id, a.parent_shape_id);
        QCOMPARE(b.path, a.path);
        QCOMPARE(b.stroke_lengths, a.stroke_lengths);
        QCOMPARE(b.interior, a.interior);
        QCOMPARE(b.quads, a.quads);
        QCOMPARE(b.kept, a.kept);
        QVERIFY(back.at(1).kept.isEmpty());
        // A new StoredAnnotation is yellow, whereas JSON without a colour reads as opaque black;
        // the two defaults are separate, so the yellow here must have been stored.
        QCOMPARE(back.at(1).color, QColor(255, 255, 0));
        QVERIFY(back.at(1).path.isEmpty());
        QVERIFY(back.at(1).stroke_lengths.isEmpty());
        QVERIFY(!back.at(1).interior.isValid());
    }

    void serializedFormIsCompactWithVersionAndCount() {
        const QByteArray json = AnnotationStore::serialize({StoredAnnotation()});
        QVERIFY(!json.contains('\n'));
        const QJsonObject top = QJsonDocument::fromJson(json).object();
        QCOMPARE(top.value("version").toInt(), 3);
        QCOMPARE(top.value("count").toInt(), 1);
        const QJsonObject item = top.value("items").toArray().first().toObject();
        QVERIFY(!item.contains("path"));
        QVERIFY(!item.contains("quads"));
        // An exact count: a new member that is written even when it holds nothing raises it, and
        // this number must then follow.
        QCOMPARE(item.keys().size(), 12);
        StoredAnnotation invalid;
        // An invalid QColor still reports alpha 255, so copying its channels would store opaque
        // black. The stored form must have alpha 0 instead.
        invalid.color = QColor();
        const QJsonObject colour = QJsonDocument::fromJson(AnnotationStore::serialize({invalid}))
                                       .object()["items"]
                                       .toArray()
                                       .first()
                                       .toObject()["color"]
                                       .toObject();
        QCOMPARE(colour, (QJsonObject{{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}));
    }

    // The check column names the extra assertion to run on the first annotation; an empty one
    // means that only the count is compared.
    void lenientReading_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("check");
        QTest::newRow("no colour: opaque black") << QByteArray(R"({"items":[{}]})") << 1 << "black";
        // 256 is one past the top of the channel range. The colour must come out invalid rather
        // than clamped to 255, and the annotation itself is kept.
        QTest::newRow("alpha 256: invalid colour")
            << QByteArray(R"({"items":[{"color":{"r":1,"g":2,"b":3,"a":256}}]})") << 1 << "invalid";
        // An id of 2.5 is no whole number, so it counts as missing and gives 0, not 2.
        QTest::newRow("defaults for missing numbers")
            << QByteArray(R"({"items":[{"id":2.5}]})") << 1 << "defaults";
        // deserialize takes an older version number without complaint; turning such pages away is
        // left to the store's own lookups, as the test of earlier forms shows.
        QTest::newRow("version 2 reads alike")
            << QByteArray(R"({"version":2,"items":[{"id":5}]})") << 1 << "id5";
        QTest::newRow("no items") << QByteArray(R"({"version":1})") << 0 << "";
        QTest::newRow("items not an array") << QByteArray(R"({"items":{}})") << 0 << "";
        QTest::newRow("top level not an object") << QByteArray(R"([1,2])") << 0 << "";
        // A bad element is read as an empty object and not skipped, so the list keeps its length.
        QTest::newRow("element not an object") << QByteArray(R"({"items":[7]})") << 1 << "black";
        QTest::newRow("modified as text")
            << QByteArray(R"({"items":[{"modified":"123"}]})") << 1 << "modified123";
        // The number 3 becomes (0, 0) and the missing y becomes 0, so two elements still give two
        // points.
        QTest::newRow("point not an object")
            << QByteArray(R"({"items":[{"path":[3,{"x":1}]}]})") << 1 << "points";
        QTest::newRow("broken json") << QByteArray("{\"items\":[") << 0 << "";
    }
    void lenientReading() {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        QFETCH(QString, check);
        const QList<StoredAnnotation> list = AnnotationStore::deserialize(json);
        // Must come before the checks below: it ends the test on a mismatch, so first() is not
        // called on an empty list that should have had an element.
        QCOMPARE(list.size(), count);
        if (check == "black") QCOMPARE(list.first().color, QColor(0, 0, 0, 255));
        if (check == "invalid") QVERIFY(!list.first().color.isValid());
        if (check == "defaults") {
            const StoredAnnotation& a = list.first();
            QCOMPARE(a.id, 0);
            QCOMPARE(a.opacity, 255);
            QCOMPARE(a.stroke_width, 1.0);
            QCOMPARE(a.parent_shape_id, -1);
        }
        if (check == "id5") QCOMPARE(list.first().id, 5);
        if (check == "modified123") QCOMPARE(list.first().modified, qint64(123));
        if (check == "points") QCOMPARE(list.first().path, (QList<QPointF>{QPointF(0, 0), QPointF(1, 0)}));
    }

    // A page known to have no annotations is a hit, distinct from a page never saved. Both load as
    // an empty list, so contains or last_error has to tell them apart.
    void emptyListIsStoredAndContained() {
        TempXdg xdg;
        AnnotationStore store(kHash, kKey);
        QVERIFY(!store.contains(0));
        QVERIFY(store.save_page(0, {}));
        QVERIFY(store.contains(0));
        QVERIFY(store.load_page(0).isEmpty());
        QCOMPARE(store.last_error(), StorageError::Ok);
    }

    void missingNegativeAndNotReady() {
        TempXdg xdg;
        AnnotationStore store(kHash, kKey);
        QVERIFY(store.load_page(4).isEmpty());
        QCOMPARE(store.last_error(), StorageError::NotFound);
        // Removing a page that was never saved succeeds, unlike a negative page number, which is
        // refused with InvalidPage.
        QVERIFY(store.remove_page(4));
        QVERIFY(!store.save_page(-1, {}));
        QCOMPARE(store.last_error(), StorageError::InvalidPage);
        QVERIFY(store.load_page(-1).isEmpty());
        QCOMPARE(store.last_error(), StorageError::InvalidPage);
        QVERIFY(!store.contains(-1));
        QVERIFY(!store.remove_page(-1));
        QCOMPARE(store.last_error(), StorageError::InvalidPage);
        QVERIFY(store.page_file_path(-1).isEmpty());

        AnnotationStore broken(kHash, QByteArray(31, 'k'));
        QVERIFY(!broken.is_ready());
        // The constructor leaves the cause, EncryptFailed; later calls replace it with NotReady,
        // so the cause has to be read before anything else is called.
        QCOMPARE(broken.last_error(), StorageError::EncryptFailed);
        QVERIFY(!broken.save_page(0, {}));
        QCOMPARE(broken.last_error(), StorageError::NotReady);
        QVERIFY(broken.load_page(0).isEmpty());
        QCOMPARE(broken.last_error(), StorageError::NotReady);
    }

    // A page file that no longer decrypts (written under a key that is gone, or damaged) must not stand for
    // "this page has no annotations": it is a miss, and the next save rewrites it.
    void unreadablePageIsAMissAndIsRewritten_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("other key") << "other key";
        QTest::newRow("flipped byte") << "flipped byte";
        QTest::newRow("truncated") << "truncated";
    }
    void unreadablePageIsAMissAndIsRewritten() {
        QFETCH(QString, damage);
        TempXdg xdg;
        AnnotationStore store(kHash, kKey);
        const QString path = store.page_file_path(2);
        if (damage == "other key") {
            // The store is a temporary with a different key but the same hash, so it writes to the
            // very path that the main store reads. The existence check below proves that the file
            // was written.
            AnnotationStore(kHash, QByteArray(32, 'o')).save_page(2, {sample_annotation()});
        } else {
            QVERIFY(store.save_page(2, {sample_annotation()}));
            // The file object ends with this block, which flushes and closes it before the store
            // looks at the page again.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            // The two-byte page in smallFilesReadAsEmpty makes a 38-byte file, so 36 bytes
            // surround the JSON. Cut to 40 bytes, this file is still longer than that valid one,
            // and its length alone doesn't give it away. The other branch flips one bit and keeps
            // the size.
            if (damage == "truncated")
                bytes.truncate(40);
            else
                bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x10);
            file.resize(0);
            // readAll left the position at the end and resize doesn't move it; without the seek,
            // the write would start there and leave a gap of zeros in front.
            file.seek(0);
            file.write(bytes);
        }
        QVERIFY(QFileInfo::exists(path));
        // The file is there, yet contains must say no, so it can't rest on the file's existence
        // alone.
        QVERIFY(!store.contains(2));
        QVERIFY(store.save_page(2, {sample_annotation()}));
        QVERIFY(store.contains(2));
        QCOMPARE(store.load_page(2).size(), 1);
    }

    // A page cached by an earlier build has no fill or strokes (first form), or no names and dates (second);
    // shown from the cache, a filled square made elsewhere would stay an outline, and an undone deletion would
    // write the annotation back without its name. It must be read from the PDF again.
    void pageOfAnEarlierFormIsAMissAndIsRewritten_data() {
        QTest::addColumn<int>("version");
        QTest::newRow("first form") << 1;
        QTest::newRow("second form") << 2;
    }
    void pageOfAnEarlierFormIsAMissAndIsRewritten() {
        QFETCH(int, version);
        TempXdg xdg;
        AnnotationStore store(kHash, kKey);
        // Encrypted under the store's own key, so the page decrypts and parses well; only its
        // version number can make it a miss.
        write_plaintext_page(store.page_file_path(6),
                             R"({"version":)" + QByteArray::number(version) +
                                 R"(,"count":1,"items":[{"id":3,"page":6,"type":"Square",)"
                                 R"("rect":{"x":10,"y":20,"w":100,"h":50}}]})");
        QVERIFY(!store.contains(6));
        QVERIFY(!store.cached_page(6));
        QVERIFY(store.load_page(6).isEmpty());
        // An outdated page gives the same error as an absent one, so a caller needs no separate
        // case for it.
        QCOMPARE(store.last_error(), StorageError::NotFound);
        QVERIFY(store.save_page(6, {sample_annotation()}));
        QVERIFY(store.contains(6));
        // value_or turns a miss into an empty list, so the comparison fails with 0 against 1
        // instead of reading an empty optional.
        QCOMPARE(store.cached_page(6).value_or(QList<StoredAnnotation>()).size(), 1);
        QCOMPARE(store.load_page(6).first().interior, QColor(255, 255, 0));
    }

    void smallFilesReadAsEmpty() {
        TempXdg xdg;
        AnnotationStore store(kHash, kKey);
        write_plaintext_page(store.page_file_path(5), "[]");  // a 38-byte file
        // This JSON is an array with no version at all, yet it is a hit with no annotations,
        // unlike a page that states version 1 or 2.
        QVERIFY(store.contains(5));
        QVERIFY(store.cached_page(5).has_value());
        QVERIFY(!store.cached_page(4).has_value());
        QVERIFY(store.load_page(5).isEmpty());
        QCOMPARE(store.last_error(), StorageError::Ok);
    }

    void listingMeasuringAndRemoval() {
        TempXdg xdg;
        AnnotationStore store(kHash, kKey);
        QVERIFY(store.save_page(7, {}));
        QVERIFY(store.save_page(1, {sample_annotation()}));
        QFile stray(DocCachePaths::annotation_dir(kHash) + "/notes.txt");
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        // Six digits outgrow the padding, so the name gets longer and is not cut, and the listing
        // must still recognise it.
        QVERIFY(store.save_page(100000, {}));
        QVERIFY(store.page_file_path(100000).endsWith(QStringLiteral("/page_100000.json.enc")));
        // Pages were saved as 7, 1, 100000 but are listed in ascending order, without the stray
        // file.
        QCOMPARE(store.cached_pages(), (QList<int>{1, 7, 100000}));
        const qint64 size = QFileInfo(store.page_file_path(7)).size() +
                            QFileInfo(store.page_file_path(1)).size() +
                            QFileInfo(store.page_file_path(100000)).size();
        QCOMPARE(store.total_size_bytes(), size);
        QVERIFY(store.remove_all());
        QVERIFY(store.cached_pages().isEmpty());
        QVERIFY(QFileInfo::exists(stray.fileName()));
        // The document's cache removal leaves annotation pages alone.
        QVERIFY(store.save_page(9, {}));
        QVERIFY(DocCachePaths::remove_document(kHash));
        QVERIFY(store.contains(9));
    }
};

}  // namespace test_annotation_store

// Runs the tests under a QCoreApplication, with no display needed; QColor and the geometry types
// work without a GUI application.
QTEST_GUILESS_MAIN(test_annotation_store::AnnotationStoreTest)
#include "test_annotation_store.moc"
