// Files made by other programs, in the real window: a form designer's form (an AcroForm that also carries
// /XFA) shows its fields on screen as pdftoppm draws them; Select All and Copy put on the clipboard the words
// pdftotext reads (a character beyond the BMP, a font known only by its glyph names, text in form fields); a
// file the engine refuses opens from a repaired copy, says so in the status bar, and Save asks for a new
// name, so the file keeps every byte. Every row runs in one shared window: one start for the table.
#include <QTest>

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <memory>

#include "tests/bridge/elsewhere_pdf.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

// The list box's band of chosen rows (0.6 0.75 0.95).
bool is_band_blue(const QColor& c) {
    return std::abs(c.red() - 153) < 30 && std::abs(c.green() - 191) < 30 && std::abs(c.blue() - 242) < 30;
}

constexpr double kPageHeight = 792;

QStringList words(const QString& text) {
    QStringList out = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    std::sort(out.begin(), out.end());
    return out;
}

// Ink (a channel under 200) and the list box's blue among the pixels of `area` in `image`, per pixel.
struct Density {
    double ink = 0;
    double blue = 0;
};
Density density_in(const QImage& image, const QRect& area) {
    Density d;
    int pixels = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            ++pixels;
            if (std::min({c.red(), c.green(), c.blue()}) < 200) d.ink += 1;
            if (is_band_blue(c)) d.blue += 1;
        }
    if (pixels > 0) {
        d.ink /= pixels;
        d.blue /= pixels;
    }
    return d;
}

// Within a factor of two, or both next to nothing (fonts and edge shading differ between the two drawings).
bool alike(double ours, double theirs) {
    if (theirs < 0.005) return ours < 0.01;
    return ours * 2 >= theirs && ours <= theirs * 2;
}

QByteArray digest(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

}  // namespace

class TestFilesFromElsewhereWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<Scenario> shared_;

    // The window the table rows share, started on first need.
    Scenario* shared() {
        if (!shared_) {
            shared_ = std::make_unique<Scenario>();
            if (!shared_->start()) shared_.reset();
        }
        return shared_.get();
    }

    // `name` with `bytes` in the shared scratch folder, shown in the shared window.
    QString show(Scenario& s, const QString& name, const QByteArray& bytes) {
        const QString pdf = s.path(name);
        if (!QFile::exists(pdf) && !test::write_file(pdf, bytes)) return {};
        const auto* viewer = s.viewer();
        if (viewer && viewer->document_path() == pdf) return pdf;
        return s.open(pdf) ? pdf : QString();
    }

private slots:
    void cleanupTestCase() { shared_.reset(); }

    // Every field shows, inside its rectangle on screen, what pdftoppm draws there at the same scale.
    void xfaFormFieldsLookAsPopplerDrawsThem_data() {
        QTest::addColumn<int>("field");
        const QList<test::ShownField> fields = test::xfa_form_fields();
        for (int i = 0; i < fields.size(); ++i) QTest::newRow(qPrintable(fields.at(i).name)) << i;
    }
    void xfaFormFieldsLookAsPopplerDrawsThem() {
        QFETCH(int, field);
        Scenario* s = shared();
        QVERIFY(s);
        const QString pdf = show(*s, QStringLiteral("designer-form.pdf"), test::xfa_form_pdf());
        QVERIFY(!pdf.isEmpty());
        const test::ShownField shown = test::xfa_form_fields().at(field);
        // The field's rectangle on screen: its corners where the window puts them.
        const QRect on_screen = QRect(s->on_page(QPointF(shown.rect.left(), shown.rect.bottom())),
                                      s->on_page(QPointF(shown.rect.right(), shown.rect.top())))
                                    .normalized()
                                    .adjusted(2, 2, -2, -2);
        const double scale = (on_screen.width() + 4) / shown.rect.width();
        const int dpi = int(std::lround(72 * scale));
        const QImage theirs = scenario::pdf_page_image(pdf, 1, dpi);
        QVERIFY(!theirs.isNull());
        const double k = dpi / 72.0;
        const QRect in_theirs = QRect(QPoint(int(std::ceil(shown.rect.left() * k)) + 2,
                                             int(std::ceil((kPageHeight - shown.rect.bottom()) * k)) + 2),
                                      QPoint(int(std::floor(shown.rect.right() * k)) - 3,
                                             int(std::floor((kPageHeight - shown.rect.top()) * k)) - 3));
        const Density b = density_in(theirs, in_theirs);
        QVERIFY2(b.ink > 0.01, qPrintable(QStringLiteral("pdftoppm draws nothing in %1").arg(shown.name)));
        Density a;
        // The page image may arrive a moment after the page frame.
        Scenario::wait(
            [&] {
                a = density_in(scenario::screen_shot(), on_screen);
                return alike(a.ink, b.ink) && alike(a.blue, b.blue);
            },
            10000);
        QVERIFY2(alike(a.ink, b.ink) && alike(a.blue, b.blue),
                 qPrintable(QStringLiteral("%1: ink %2 (pdftoppm %3), blue %4 (pdftoppm %5)")
                                .arg(shown.name)
                                .arg(a.ink)
                                .arg(b.ink)
                                .arg(a.blue)
                                .arg(b.blue)));
    }

    // Select All and Copy put on the clipboard the words pdftotext reads from the page.
    void copiedTextAgreesWithPdftotext_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("a character beyond the BMP")
            << QStringLiteral("astral.pdf") << test::astral_text_pdf();
        QTest::newRow("a Type 3 font known by its glyph names")
            << QStringLiteral("type3.pdf") << test::glyph_named_type3_pdf();
        QTest::newRow("text in form fields") << QStringLiteral("designer-form.pdf") << test::xfa_form_pdf();
    }
    void copiedTextAgreesWithPdftotext() {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        Scenario* s = shared();
        QVERIFY(s);
        const QString pdf = show(*s, name, file);
        QVERIFY(!pdf.isEmpty());
        const std::optional<QString> theirs = scenario::pdf_text(pdf, 1);
        QVERIFY(theirs && !theirs->trimmed().isEmpty());
        QVERIFY(scenario::set_clipboard_text(QStringLiteral("SENTINEL")));
        QVERIFY(s->input().key(QKeySequence(QStringLiteral("Ctrl+A"))));
        QVERIFY(Scenario::wait([&] { return s->viewer()->tools().interaction().cursor().has_selection(); }));
        QVERIFY(s->input().key(QKeySequence(QStringLiteral("Ctrl+C"))));
        QString copied;
        Scenario::wait([&] {
            copied = scenario::clipboard_text().value_or(QString());
            return copied != QStringLiteral("SENTINEL");
        });
        QEXPECT_FAIL("a character beyond the BMP",
                     "the engine's text page leaves out a text piece that is one character beyond the BMP",
                     Abort);
        QCOMPARE(words(copied).join(u' '), words(*theirs).join(u' '));
    }

    // A file behind a print job's header (its cross-reference offsets fall short) opens from a repaired
    // copy, the status bar says so, and Save asks for a new name: the file keeps every byte.
    void repairedFileOpensAndSaveAsksForANewName() {
        Scenario* shared_window = shared();
        QVERIFY(shared_window);
        Scenario& s = *shared_window;
        const QString pdf = s.path(QStringLiteral("spooled.pdf"));
        QVERIFY(test::write_file(pdf, test::spooled_pdf()));
        const QByteArray before = digest(pdf);
        // Every message the status bar shows: the document's indexing may replace the note within a second.
        QStringList said;
        const QMetaObject::Connection listening = QObject::connect(
            s.window().status_bar(), &QStatusBar::messageChanged, [&said](const QString& text) { said << text; });
        QVERIFY(s.open(pdf));
        const bool noted = Scenario::wait(
            [&] { return !said.filter(QStringLiteral("has been repaired on opening")).isEmpty(); }, 30000);
        QObject::disconnect(listening);
        QVERIFY2(noted, qPrintable(said.join(QStringLiteral(" | "))));
        const QString saved = s.path(QStringLiteral("spooled-saved.pdf"));
        s.prompts().files.enqueue(saved);
        const qsizetype asked = s.prompts().asked.size();
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+S"))));
        QVERIFY(Scenario::wait([&] { return QFile::exists(saved); }));
        QVERIFY(s.prompts().asked.size() > asked);
        QVERIFY(!s.prompts().proposals.isEmpty() && s.prompts().proposals.last() != pdf);
        const std::optional<QString> text = scenario::pdf_text(saved);
        QVERIFY(text && text->contains(QStringLiteral("Quarterly report, page one.")));
        QCOMPARE(digest(pdf), before);
    }
};

PELMAR_SCENARIO_MAIN(TestFilesFromElsewhereWindow)
#include "test_files_from_elsewhere_window.moc"
