// Files made by other programs, in the real window: a form designer's form (an AcroForm that also carries
// /XFA) shows its fields on screen as pdftoppm draws them; Select All and Copy put on the clipboard the words
// pdftotext reads (a character beyond the BMP, a font known only by its glyph names, text in form fields); a
// file the engine refuses opens from a repaired copy made while the window goes on answering, says so in the
// status bar (outlasting the document's indexing messages), and Save asks for a new name, so the file keeps
// every byte; a file qpdf cannot read either says why, and closing or quitting during a repair leaves no
// copy. Every row runs in one shared window: one start for the table.
#include <QTest>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "bridge/detail/file_objects.h"
#include "bridge/detail/repaired_copy.h"
#include "bridge/ipdf_bridge.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "tests/bridge/elsewhere_pdf.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/document_cache_hookup.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/tab_manager.h"
#include "ui/main_window/tab_state.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"
#include "support/loadable/loadable_module.h"

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;
using pelmar::core::persistent::orchestrator::PersistentBrain;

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

// The repair of `pdf` held, once its copy is written, until release() or the object's end: the test's PDF
// library holds it while a file of the same name with ".held" added stands beside it.
class HeldRepair {
public:
    explicit HeldRepair(const QString& pdf) : hold_(pdf + QStringLiteral(".held")) {
        QFile file(hold_);
        ok_ = file.open(QIODevice::WriteOnly);
    }
    ~HeldRepair() { release(); }
    HeldRepair(const HeldRepair&) = delete;
    HeldRepair& operator=(const HeldRepair&) = delete;
    bool ok() const { return ok_; }
    void release() { QFile::remove(hold_); }

private:
    QString hold_;
    bool ok_ = false;
};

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
    // Files are repaired through a module that passes every call on to the program's own and holds a repair
    // while the test asks it to.
    void initTestCase() {
        pelmar::detail::object_reader_module().use_module_file(QStringLiteral(PELMAR_SLOW_OBJECT_READER_PATH));
    }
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
        QTest::newRow("a character beyond the BMP, drawn")
            << QStringLiteral("astral-drawn.pdf") << test::astral_drawn_text_pdf();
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
        QEXPECT_FAIL(
            "a character beyond the BMP",
            "the engine's text page leaves out a text piece whose box has no width: one character whose "
            "glyph draws nothing (its font is not embedded)",
            Abort);
        QCOMPARE(words(copied).join(u' '), words(*theirs).join(u' '));
    }

    // A file behind a print job's header (its cross-reference offsets fall short) opens from a repaired
    // copy, the status bar says so on screen, still after the document's indexing has reported, and Save asks
    // for a new name: the file keeps every byte.
    void repairedFileOpensAndSaveAsksForANewName() {
        Scenario* shared_window = shared();
        QVERIFY(shared_window);
        Scenario& s = *shared_window;
        const QString pdf = s.path(QStringLiteral("spooled.pdf"));
        QVERIFY(test::write_file(pdf, test::spooled_pdf()));
        const QByteArray before = digest(pdf);
        QSignalSpy indexed(s.window().document_cache()->brain(), &PersistentBrain::indexing_finished);

        QElapsedTimer since_open;
        since_open.start();
        QVERIFY(s.open(pdf));
        // The indexing of the new document says its progress in the same place: the note must outlast it.
        const int tab = s.window().tab_manager()->active_tab_id();
        QVERIFY(Scenario::wait(
            [&] {
                return std::any_of(indexed.cbegin(), indexed.cend(),
                                   [tab](const QList<QVariant>& args) { return args.at(0).toInt() == tab; });
            },
            30000));
        // What the indexing said is on screen once the window has painted it. On a machine so busy that the
        // indexing outlasted the note's own time, the note has rightly gone: then there is nothing to judge.
        scenario::XInput::settle(500);
        if (since_open.elapsed() < kRepairedNoteMs - 5000) {
            const QString read =
                scenario::wait_screen_text(message_area(s), QStringLiteral("repaired"), 5000);
            QVERIFY2(
                read.contains(QStringLiteral("repaired")),
                qPrintable(read + QStringLiteral(" / shown: ") + s.window().status_bar()->currentMessage()));
        } else {
            qInfo("the indexing took %lld ms, longer than the note is shown", since_open.elapsed());
        }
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

    // A PDF behind a mail gateway's banner, its "%PDF-" header gone (as the pdf.js file bug1606566): poppler
    // reads it, and so does the window, from a repaired copy. Its two pages are shown, and Select All and
    // Copy put on the clipboard the words pdftotext reads from the first.
    void pdfBehindJunkBytesWithoutItsHeaderOpens() {
        Scenario* shared_window = shared();
        QVERIFY(shared_window);
        Scenario& s = *shared_window;
        const QString pdf = s.path(QStringLiteral("forwarded.pdf"));
        QVERIFY(test::write_file(pdf, test::headerless_pdf()));
        const std::optional<QString> theirs = scenario::pdf_text(pdf, 1);
        QVERIFY2(theirs && theirs->contains(QStringLiteral("Quarterly report, page one.")),
                 "pdftotext cannot read the fixture");
        QVERIFY(s.open(pdf));
        QCOMPARE(s.viewer()->page_count(), 2);
        QVERIFY(scenario::set_clipboard_text(QStringLiteral("SENTINEL")));
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+A"))));
        QVERIFY(Scenario::wait([&] { return s.viewer()->tools().interaction().cursor().has_selection(); }));
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+C"))));
        QString copied;
        Scenario::wait([&] {
            copied = scenario::clipboard_text().value_or(QString());
            return copied != QStringLiteral("SENTINEL");
        });
        QCOMPARE(words(copied).join(u' '), words(*theirs).join(u' '));
    }

    // qpdf reads a long damaged report for a while: meanwhile the window goes on answering and its status bar
    // says the file is being repaired; the tab shows the report once the copy is ready.
    void windowAnswersWhileAFileIsRepaired() {
        Scenario* shared_window = shared();
        QVERIFY(shared_window);
        Scenario& s = *shared_window;
        const QString pdf = s.path(QStringLiteral("spooled-report.pdf"));
        QVERIFY(test::write_file(pdf, test::spooled_pdf(kLongReportPages)));
        // Turns of the window's event loop while the copy is being made (it is there, the tab's document not
        // yet), and whether the status bar said so at those turns. The repair is held until the window has
        // answered enough times: a fast machine repairs the file sooner than the beats come.
        HeldRepair repair(pdf);
        QVERIFY(repair.ok());
        int answered = 0;
        int said_repairing = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            if (active_tab_open(s) || repaired_copies().isEmpty()) return;
            ++answered;
            if (s.window().status_bar()->currentMessage().startsWith(
                    QStringLiteral("Repairing spooled-report.pdf")))
                ++said_repairing;
            if (answered == kAnsweredBeats) repair.release();
        });
        beat.start(kBeatMs);
        QVERIFY(s.open(pdf));
        beat.stop();
        qInfo("the window answered %d times while the copy was made", answered);
        QVERIFY2(answered >= kAnsweredBeats, qPrintable(QString::number(answered)));
        QVERIFY2(said_repairing == answered,
                 qPrintable(QStringLiteral("%1 of %2").arg(said_repairing).arg(answered)));
        QCOMPARE(s.viewer()->page_count(), kLongReportPages);
    }

    // A file neither the engine nor qpdf can read, opened in place of a tab's document: the status bar says
    // why, and so does a box that stays until closed, naming the file and the reason; the tab it left empty
    // goes (the window's other tab stays), no tab holds the file and no copy is left behind.
    void unreadableFileSaysWhyAndLeavesNothing() {
        Scenario* shared_window = shared();
        QVERIFY(shared_window);
        Scenario& s = *shared_window;
        const QString pdf = s.path(QStringLiteral("spooled-wreck.pdf"));
        QVERIFY(test::write_file(pdf, test::spooled_wreck_pdf()));
        pelmar::ui::main_window::TabManager* tabs = s.window().tab_manager();
        // The file opens in place of the active tab's document; another tab stays beside it.
        const int failed_tab = tabs->active_tab_id();
        QVERIFY(s.choose({"File", "New Tab"}));
        QVERIFY(s.open(s.make_document(QStringLiteral("beside-the-wreck.pdf"), {QStringLiteral("A letter")})));
        tabs->set_active(failed_tab);
        QVERIFY(Scenario::wait([&] { return tabs->active_tab_id() == failed_tab; }));
        const int tab_count = int(tabs->tab_ids().size());
        const qsizetype boxes = s.prompts().dialogs.size();
        const QStringList before = repaired_copies();
        // What the status bar says, in full (the screen shows what fits of a long path).
        QStringList said;
        QObject listening;
        QObject::connect(s.window().status_bar(), &QStatusBar::messageChanged, &listening,
                         [&said](const QString& text) { said << text; });
        s.prompts().files.enqueue(pdf);
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+O"))));
        const QString failure = QStringLiteral("Failed to open: %1 (not a PDF file or damaged)").arg(pdf);
        QVERIFY2(Scenario::wait([&] { return said.contains(failure); }, 30000),
                 qPrintable(said.join(QStringLiteral(" | "))));
        QVERIFY(!showing(s, pdf));
        QVERIFY2(Scenario::wait([&] { return s.prompts().dialogs.size() > boxes; }), "no box said it");
        const QString box = s.prompts().dialogs.last();
        QVERIFY2(box.startsWith(QStringLiteral("Could Not Open")) && box.contains(pdf) &&
                     box.contains(QStringLiteral("not a PDF file or damaged")),
                 qPrintable(box));
        QVERIFY2(Scenario::wait([&] { return !tabs->find_tab(failed_tab); }), "the emptied tab stayed");
        QCOMPARE(int(tabs->tab_ids().size()), tab_count - 1);
        // The copy of the document the open replaced went with it; no new one stays.
        for (const QString& copy : repaired_copies()) QVERIFY2(before.contains(copy), qPrintable(copy));
    }

    // Closing the tab while its file is being repaired: the status bar says the open was cancelled, the copy
    // is removed at once, and nothing opens later.
    void closingTheTabDuringARepairLeavesNoCopy() {
        Scenario* shared_window = shared();
        QVERIFY(shared_window);
        Scenario& s = *shared_window;
        const QString pdf = s.path(QStringLiteral("spooled-closed.pdf"));
        QVERIFY(test::write_file(pdf, test::spooled_pdf(kLongReportPages)));
        // The repair is held until the tab is closed: the tab is read from the screen before, all while the
        // repair goes on, however long that reading takes on a busy machine.
        HeldRepair repair(pdf);
        QVERIFY(repair.ok());
        // A tab of its own: closing the window's last tab would close the window.
        QVERIFY(s.window().tab_manager()->create_tab(QString()) > 0);
        const int tabs = int(s.window().tab_manager()->tab_ids().size());
        QVERIFY(start_repair(s, pdf));
        QCOMPARE(int(s.window().tab_manager()->tab_ids().size()), tabs);
        // While it waits, the tab is named for the file it will show, not "Untitled".
        const QTabBar* bar = s.window().tab_widget()->tabBar();
        const QString tab_text = scenario::wait_screen_text([&] { return Scenario::global_rect(bar); },
                                                            QStringLiteral("spooled"), 5000);
        QVERIFY2(tab_text.contains(QStringLiteral("spooled")), qPrintable(tab_text));
        QVERIFY(!repaired_copies().isEmpty() && !active_tab_open(s));
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+W"))));
        QVERIFY(Scenario::wait(
            [&] {
                return s.window().status_bar()->currentMessage() ==
                       QStringLiteral("Opening spooled-closed.pdf was cancelled");
            },
            10000));
        // The repair is stopped, not waited for.
        QVERIFY(Scenario::wait([&] { return repaired_copies().isEmpty(); }, 5000));
        // The repair's end, had it been kept, would come through the event loop: give it turns.
        Scenario::wait([] { return false; }, 1000);
        QVERIFY(!showing(s, pdf));
        QCOMPARE(repaired_copies(), QStringList());
    }

    // Quitting while a file is being repaired: the window goes at once, the repair with it, and no copy is left.
    // (Last: it ends the shared window.)
    void quittingDuringARepairLeavesNoCopy() {
        Scenario* shared_window = shared();
        QVERIFY(shared_window);
        Scenario& s = *shared_window;
        const QString pdf = s.path(QStringLiteral("spooled-quit.pdf"));
        QVERIFY(test::write_file(pdf, test::spooled_pdf(kLongReportPages)));
        QVERIFY(start_repair(s, pdf));
        QElapsedTimer quitting;
        quitting.start();
        shared_.reset();
        QVERIFY2(quitting.elapsed() < kQuitMs, qPrintable(QString::number(quitting.elapsed())));
        QCOMPARE(repaired_copies(), QStringList());
    }

private:
    // Pages of the long report: enough for qpdf to take a noticeable while over it.
    static constexpr int kLongReportPages = 400;
    // How long the window shows that a document was read from a repaired copy.
    static constexpr int kRepairedNoteMs = 20000;
    static constexpr int kBeatMs = 20;
    // Turns of the event loop the window must take while the long report is repaired (100 ms at least).
    static constexpr int kAnsweredBeats = 5;
    static constexpr int kQuitMs = 10000;

    // Where the status bar writes its messages: from its left edge to the file name's label.
    static QRect message_area(const Scenario& s) {
        const QRect bar = Scenario::global_rect(s.window().status_bar());
        const QWidget* file_label = s.window().status_bar()->findChild<QWidget*>(QStringLiteral("FileLabel"));
        const int right =
            file_label ? Scenario::global_rect(file_label).left() : bar.left() + bar.width() / 2;
        return QRect(bar.left(), bar.top(), right - bar.left(), bar.height());
    }

    // This process's repaired copies in the private folder.
    static QStringList repaired_copies() {
        const QString folder = pelmar::detail::RepairedCopy::folder();
        return QDir(folder).entryList(
            {QStringLiteral("repaired-%1-*.pdf").arg(QCoreApplication::applicationPid())},
            QDir::Files | QDir::Hidden);
    }

    // The active tab's document is open.
    static bool active_tab_open(const Scenario& s) {
        const auto* tabs = s.window().tab_manager();
        const pelmar::TabState* tab = tabs ? tabs->find_tab(tabs->active_tab_id()) : nullptr;
        return tab && tab->bridge && tab->bridge->is_open();
    }

    // Some tab of the window shows `pdf`.
    static bool showing(const Scenario& s, const QString& pdf) {
        const auto* tabs = s.window().tab_manager();
        for (const int id : tabs->tab_ids()) {
            const pelmar::TabState* tab = tabs->find_tab(id);
            if (tab && tab->viewer && tab->viewer->document_path() == pdf) return true;
        }
        return false;
    }

    // Asks the window to open `pdf` (which needs repairing) and waits until the repair is at it.
    static bool start_repair(Scenario& s, const QString& pdf) {
        s.prompts().files.enqueue(pdf);
        if (!s.input().key(QKeySequence(QStringLiteral("Ctrl+O")))) return false;
        return Scenario::wait(
            [&] {
                return !repaired_copies().isEmpty() &&
                       s.window().status_bar()->currentMessage().startsWith(QStringLiteral("Repairing"));
            },
            15000);
    }
};

PELMAR_SCENARIO_MAIN(TestFilesFromElsewhereWindow)
#include "test_files_from_elsewhere_window.moc"
