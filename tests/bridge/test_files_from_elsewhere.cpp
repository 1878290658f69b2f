// Files made by other programs, read as other viewers read them: a form designer's form (an AcroForm that
// also carries /XFA) shows, fills and flattens its fields; a file the engine refuses but qpdf reads opens
// from a repaired copy and leaves the file as it was; the page text agrees with pdftotext for a character
// beyond the BMP, a font known only by its glyph names and the text of form fields. Checked from outside:
// pdftoppm's drawing of the same file at the same scale, qpdf's reading of saved files, pdftotext.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "bridge/detail/repaired_copy.h"
#include "bridge/pdfium_bridge.h"
#include "tests/bridge/elsewhere_pdf.h"
#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"

using namespace pelmar;

namespace {

// The list box's band of chosen rows (0.6 0.75 0.95).
bool is_band_blue(const QColor& c) {
    return std::abs(c.red() - 153) < 30 && std::abs(c.green() - 191) < 30 && std::abs(c.blue() - 242) < 30;
}

constexpr double kPageHeight = 792;

// Page 1 of `pdf` as pdftoppm draws it at `scale` pixels per point; null when it fails.
QImage poppler_page(const QString& pdf, double scale) {
    QTemporaryDir out;
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QString::number(72 * scale), QStringLiteral("-f"), QStringLiteral("1"),
             QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
             pdf, out.filePath(QStringLiteral("page"))});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QImage(out.filePath(QStringLiteral("page.png"))).convertToFormat(QImage::Format_RGB32);
}

// The text of `pdf` as pdftotext reads it.
QString poppler_text(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The words of a text, sorted: the order two readers put fields and labels in may differ.
QStringList words(const QString& text) {
    QStringList out = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    std::sort(out.begin(), out.end());
    return out;
}

// What is drawn inside `rect` (points, y up; one pixel in from each edge) of a page image at `scale`: pixels
// with ink (a channel under 200) and pixels of the list box's blue band (is_band_blue).
struct Drawn {
    int ink = 0;
    int blue = 0;
};
Drawn drawn_in(const QImage& image, const QRectF& rect, double scale) {
    const int x0 = int(std::ceil(rect.left() * scale)) + 1, x1 = int(std::floor(rect.right() * scale)) - 1;
    const int y0 = int(std::ceil((kPageHeight - rect.bottom()) * scale)) + 1;
    const int y1 = int(std::floor((kPageHeight - rect.top()) * scale)) - 1;
    Drawn d;
    for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::min({c.red(), c.green(), c.blue()}) < 200) ++d.ink;
            if (is_band_blue(c)) ++d.blue;
        }
    return d;
}

// Whether `ours` is within a factor of two of `theirs` (fonts and edge shading differ between the two), or
// both next to nothing (the engine's text edges are shaded in colour: a few of them look like the band).
bool alike(int ours, int theirs) {
    if (theirs < 50) return ours < 100;
    return ours * 2 >= theirs && ours <= theirs * 2;
}

QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The page text as the window's text layer reads it: one engine character after another.
QString text_by_characters(IPdfBridge& bridge) {
    TextPageHandle handle = bridge.load_text_page(0);
    QString text;
    const int count = bridge.text_char_count(handle);
    for (int i = 0; i < count; ++i) {
        const quint32 code = bridge.char_unicode(handle, i);
        text += code == 0 ? QString(u' ') : QString(QChar(char16_t(code & 0xFFFF)));
    }
    bridge.close_text_page(handle);
    return text;
}

}  // namespace

class FilesFromElsewhereTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        return test::write_file(path, bytes) ? path : QString();
    }

    // The repaired copies this process has in the private folder (other processes may make theirs meanwhile).
    static QStringList copies() {
        return QDir(detail::RepairedCopy::folder())
            .entryList({QStringLiteral("repaired-%1-*.pdf").arg(QCoreApplication::applicationPid())},
                       QDir::Files);
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Each field of a form that also carries /XFA shows what pdftoppm shows inside its rectangle, on the
    // page, in its thumbnail, on paper and in a raster export.
    void xfaFormFieldsShowAsPopplerDrawsThem_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("surface");
        QTest::addColumn<double>("scale");
        const QList<test::ShownField> fields = test::xfa_form_fields();
        for (int i = 0; i < fields.size(); ++i)
            QTest::addRow("%s on the page", qPrintable(fields.at(i).name))
                << i << QStringLiteral("page") << 2.0;
        QTest::addRow("Name in the thumbnail") << 0 << QStringLiteral("thumbnail") << 0.5;
        QTest::addRow("Colours in the thumbnail") << 2 << QStringLiteral("thumbnail") << 0.5;
        QTest::addRow("Agree on paper") << 4 << QStringLiteral("print") << 2.0;
        QTest::addRow("Code on paper") << 1 << QStringLiteral("print") << 2.0;
        QTest::addRow("Country in a raster export") << 3 << QStringLiteral("export") << 1.5;
        QTest::addRow("Size in a raster export") << 5 << QStringLiteral("export") << 1.5;
    }
    void xfaFormFieldsShowAsPopplerDrawsThem() {
        QFETCH(int, field);
        QFETCH(QString, surface);
        QFETCH(double, scale);
        const QString pdf = write(QStringLiteral("xfa-form.pdf"), test::xfa_form_pdf());
        const QImage theirs = poppler_page(pdf, scale);
        QVERIFY(!theirs.isNull());
        PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        QImage ours;
        if (surface == QLatin1String("page")) {
            ours = bridge.render_page(0, float(scale));
        } else if (surface == QLatin1String("thumbnail")) {
            const IPdfBridge::Thumbnail thumbnail = bridge.prepare_thumbnail(0, float(scale));
            ours = thumbnail.image.isNull() && thumbnail.draw ? thumbnail.draw() : thumbnail.image;
        } else if (surface == QLatin1String("print")) {
            ours = bridge.render_page_for_print(0, float(scale));
        } else {
            const QString exported = dir_.filePath(QStringLiteral("exported.pdf"));
            QVERIFY(bridge.extract_pages_raster(exported, {0}, float(scale)));
            ours = poppler_page(exported, scale);
        }
        QVERIFY(!ours.isNull());
        const test::ShownField shown = test::xfa_form_fields().at(field);
        const Drawn a = drawn_in(ours, shown.rect, scale), b = drawn_in(theirs, shown.rect, scale);
        QVERIFY2(b.ink > 20, qPrintable(QStringLiteral("pdftoppm draws nothing in %1").arg(shown.name)));
        QVERIFY2(alike(a.ink, b.ink) && alike(a.blue, b.blue),
                 qPrintable(QStringLiteral("%1: ink %2 (pdftoppm %3), blue %4 (pdftoppm %5)")
                                .arg(shown.name)
                                .arg(a.ink)
                                .arg(b.ink)
                                .arg(a.blue)
                                .arg(b.blue)));
    }

    // The form commands list, fill and flatten such a form's fields as any AcroForm's; qpdf reads the saved
    // values, and the flattened file keeps them as page content without widgets.
    void formCommandsWorkOnXfaForms() {
        const QString pdf = write(QStringLiteral("xfa-fill.pdf"), test::xfa_form_pdf());
        PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        const QList<FormFieldRecord> fields = bridge.form_fields();
        QStringList names;
        for (const FormFieldRecord& f : fields) names << f.name;
        QCOMPARE(names, QStringList({"Name", "Code", "Colours", "Country", "Agree", "Size"}));
        QCOMPARE(fields.at(0).value, QStringLiteral("Jenny Hollis"));
        QCOMPARE(fields.at(3).value, QStringLiteral("Norway"));
        QVERIFY(fields.at(4).checked);
        QVERIFY(fields.at(5).checked);

        const Status filled_name =
            bridge.fill_form_field(QStringLiteral("Name"), QStringLiteral("Ada Lovelace"));
        QVERIFY2(filled_name.ok(), qPrintable(filled_name.reason()));
        QVERIFY(bridge.fill_form_field(QStringLiteral("Country"), QStringLiteral("Sweden")).ok());
        const QString filled = dir_.filePath(QStringLiteral("xfa-filled.pdf"));
        QVERIFY(bridge.save(filled));
        const test::QpdfJson saved(filled);
        QVERIFY2(saved.ok(), qPrintable(saved.error()));
        QCOMPARE(saved.objects_where(QStringLiteral("/T"), QStringLiteral("u:Name"))
                     .value(0)
                     .value("/V")
                     .toString(),
                 QStringLiteral("u:Ada Lovelace"));
        QCOMPARE(saved.objects_where(QStringLiteral("/T"), QStringLiteral("u:Country"))
                     .value(0)
                     .value("/V")
                     .toString(),
                 QStringLiteral("u:Sweden"));

        QVERIFY(bridge.flatten_form_fields().ok());
        const QString flat = dir_.filePath(QStringLiteral("xfa-flat.pdf"));
        QVERIFY(bridge.save(flat));
        const test::QpdfJson flattened(flat);
        QVERIFY2(flattened.ok(), qPrintable(flattened.error()));
        for (const QJsonObject& annot : flattened.annotations(0))
            QVERIFY(annot.value("/Subtype").toString() != QLatin1String("/Widget"));
        const QStringList text = words(poppler_text(flat));
        for (const char* word : {"Ada", "Lovelace", "Sweden", "Yellow"})
            QVERIFY2(text.contains(QLatin1String(word)), word);
    }

    // A file the engine refuses and qpdf reads opens from a repaired copy in the private folder; the file
    // itself keeps every byte, also after the document is saved under a new name and closed.
    void refusedFileOpensFromARepairedCopy_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("cross-reference offsets short of the objects") << QStringLiteral("spooled");
        QTest::newRow("AES-256 with the empty user password") << QStringLiteral("aes256");
        QTest::newRow("no PDF header, a mail gateway's banner before the objects")
            << QStringLiteral("headerless");
    }
    void refusedFileOpensFromARepairedCopy() {
        QFETCH(QString, kind);
        QString pdf;
        if (kind == QLatin1String("spooled")) {
            pdf = write(QStringLiteral("spooled.pdf"), test::spooled_pdf());
        } else if (kind == QLatin1String("headerless")) {
            pdf = write(QStringLiteral("headerless.pdf"), test::headerless_pdf());
        } else {
            test::RawPage page;
            page.content = test::text_content("Quarterly report, page one.", 72, 700, 24);
            const QString plain = write(QStringLiteral("plain.pdf"), test::raw_pdf({page}));
            pdf = dir_.filePath(QStringLiteral("aes256.pdf"));
            QString error;
            QVERIFY2(test::write_aes256_pdf(plain, pdf, "", &error), qPrintable(error));
        }
        const QByteArray original = bytes_of(pdf);
        QVERIFY(!original.isEmpty());
        const QStringList before = copies();
        {
            PdfiumBridge bridge;
            const Status opened = bridge.open_document(pdf);
            QVERIFY2(opened.ok(), qPrintable(opened.reason()));
            QVERIFY(bridge.read_from_repaired_copy());
            QCOMPARE(bridge.current_path(), pdf);
            QVERIFY(bridge.extract_text(0).contains(QStringLiteral("Quarterly report, page one.")));
            const QStringList now = copies();
            QCOMPARE(now.size(), before.size() + 1);
            QString copy;
            for (const QString& name : now)
                if (!before.contains(name)) copy = QDir(detail::RepairedCopy::folder()).filePath(name);
            QCOMPARE(QFileInfo(copy).permissions() & 0x7777,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                         QFileDevice::WriteUser);
            const QString saved = dir_.filePath(kind + QStringLiteral("-saved.pdf"));
            QVERIFY(bridge.save(saved));
            QVERIFY(poppler_text(saved).contains(QStringLiteral("Quarterly report, page one.")));
            bridge.close();
            QVERIFY(!bridge.read_from_repaired_copy());
            QVERIFY(!QFile::exists(copy));
        }
        QCOMPARE(bytes_of(pdf), original);
        QCOMPARE(copies(), before);
    }

    // A file that needs a password other than the empty one still says so, and leaves no copy behind.
    void fileNeedingAPasswordStaysClosed() {
        test::RawPage page;
        page.content = test::text_content("Salaries", 72, 700, 24);
        const QString plain = write(QStringLiteral("salaries-plain.pdf"), test::raw_pdf({page}));
        const QString pdf = dir_.filePath(QStringLiteral("salaries.pdf"));
        QString error;
        QVERIFY2(test::write_aes256_pdf(plain, pdf, "secret", &error), qPrintable(error));
        const QStringList before = copies();
        PdfiumBridge bridge;
        const Status opened = bridge.open_document(pdf);
        QVERIFY(!opened.ok());
        QCOMPARE(opened.error().kind(), FailureKind::Password);
        QCOMPARE(opened.reason(), QStringLiteral("password-protected"));
        QVERIFY(!bridge.read_from_repaired_copy());
        QCOMPARE(copies(), before);
    }

    // The page text, whole and read character by character as the window copies it, has pdftotext's words.
    void pageTextAgreesWithPdftotext_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("a character beyond the BMP") << test::astral_text_pdf();
        QTest::newRow("a character beyond the BMP, drawn") << test::astral_drawn_text_pdf();
        QTest::newRow("a Type 3 font known by its glyph names") << test::glyph_named_type3_pdf();
        QTest::newRow("text in form fields") << test::xfa_form_pdf();
    }
    void pageTextAgreesWithPdftotext() {
        QFETCH(QByteArray, file);
        const QString pdf = write(QStringLiteral("text.pdf"), file);
        const QStringList theirs = words(poppler_text(pdf));
        QVERIFY(!theirs.isEmpty());
        PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        QEXPECT_FAIL("a character beyond the BMP",
                     "the engine's text page leaves out a text piece whose box has no width: one character whose "
                     "glyph draws nothing (its font is not embedded)",
                     Abort);
        QCOMPARE(words(bridge.extract_text(0)).join(u' '), theirs.join(u' '));
        QCOMPARE(words(text_by_characters(bridge)).join(u' '), theirs.join(u' '));
    }
};

QTEST_GUILESS_MAIN(FilesFromElsewhereTest)
#include "test_files_from_elsewhere.moc"
