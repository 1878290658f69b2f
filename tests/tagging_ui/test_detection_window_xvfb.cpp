// Structure detection in the real window on a private X server (tests/support/xvfb_server.h), with the
// shipped text inspector: the window keeps answering while detection runs on a 50-page slice of the book and
// the Tag Structure tree then fills; Cancel, a tab closed mid-run and a page range; and rows of small real
// documents whose tags must come out right (a 24 pt heading on a short report, numbered headings, an italic
// font named like the book's, a file with only an owner password, a ruled table). Detection never writes into
// the document. The tags' XML export of text with control characters must parse with xmllint. Without Xvfb
// the test reports a skip (exit code 77).
#include "tests/tagging/scripted_module.h"  // pybind11 first: Qt defines "slots" as a macro

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <ctime>

#include "brain/tagging/detection_result_cache.h"
#include "brain/tagging/inspector_cache.h"
#include "brain/tagging/tagging_brain.h"
#include "ui/tagging/detection_status.h"
#include "ui/tagging/tag_sidebar.h"
#include "ui/tagging/tag_sidebar_manager.h"
#include "brain/tagging/xml_exporter.h"
#include "bridge/ipdf_bridge.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "tests/main_window/window_rig.h"
#include "tests/menu/menu_rig.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_server.h"
#include "tests/tagging/named_font_pdf.h"
#include "ui/menu/main_menu.h"
#include "ui/menu/tools_menu.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::brain::tagging::TaggingBrain;
using pelmar::brain::tagging::TagNode;
using pelmar::test::PageSpec;
using pelmar::test::TextRun;

namespace {

const QString kBook = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
constexpr int kRunMs = 240000;
// A run ends within a second of its tab or window closing; the sanitizer build runs everything several times
// slower, so it gets three.
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 kCloseBoundMs = 3000;
#else
constexpr qint64 kCloseBoundMs = 1000;
#endif

// Milliseconds of processor time the calling thread has used: a slice of GUI work measured this way does not
// grow when a loaded machine leaves the thread waiting for a processor.
qint64 thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const TagNode* tag_with(const QList<TagNode>& tags, const QString& text) {
    for (const TagNode& t : tags)
        if (t.text.contains(text)) return &t;
    return nullptr;
}

int tree_items(pelmar::ui::panels::TagSidebar* sidebar) {
    int n = 0;
    for (QTreeWidgetItemIterator it(sidebar->tree()); *it; ++it) ++n;
    return n;
}

// The items the tree shows for `tags`: the root, one per tag and one per list item below its list.
int items_for(const QList<pelmar::brain::tagging::TagNode>& tags) {
    int n = 1;
    for (const auto& tag : tags) n += 1 + int(tag.list_items.size());
    return n;
}

// A whole run of an unchanged document reads its tags back at once; rows about a run in progress forget
// the tags an earlier row stored, so their run takes long enough to be caught.
void forget_stored_tags(const QString& pdf) {
    pelmar::brain::tagging::DetectionResultCache::remove(
        pelmar::core::persistent::storage::DocCachePaths::document_hash(pdf));
}

// The rows that stop a run mid-way need one that lasts: with the slice's text already read, a run ends within
// a few hundred milliseconds, before a click could reach it. Forgetting the text makes the run read it again.
void forget_everything_read(const QString& pdf) {
    const QString hash = pelmar::core::persistent::storage::DocCachePaths::document_hash(pdf);
    pelmar::brain::tagging::DetectionResultCache::remove(hash);
    pelmar::brain::tagging::InspectorCache::clear_memory();
    pelmar::brain::tagging::InspectorCache::remove(hash);
}

bool run_tool(const QString& program, const QStringList& args) {
    return !program.isEmpty() && QProcess::execute(program, args) == 0;
}

// Sentences with punctuation and descenders, set in 11 pt Times from y downwards.
QList<TextRun> body_lines(double y, int count) {
    static const QStringList sentences = {
        QStringLiteral("Typing a quick program, you may glimpse why types help: they guard the data."),
        QStringLiteral("Every paragraph here is plain body text, typeset in the usual eleven points."),
        QStringLiteral("Quietly, the judge weighed the jury's reply; nothing happened for a while.")};
    QList<TextRun> lines;
    for (int i = 0; i < count; ++i)
        lines.append(
            TextRun{sentences[i % sentences.size()], 72, y - 14.0 * i, 11, QStringLiteral("Times-Roman")});
    return lines;
}

}  // namespace

class TestDetectionWindowXvfb : public QObject {
    Q_OBJECT

    std::unique_ptr<pelmar::app::EmbeddedPython> python_;
    QTemporaryDir dir_;
    pelmar::test::TempXdg xdg_;

    // Opens `pdf` in the rig's window and waits until it is shown.
    static void open(pelmar::test::WindowRig& rig, const QString& pdf) {
        rig.open_from_cli(pdf);
        QTRY_VERIFY_WITH_TIMEOUT(rig.window().viewer() && rig.window().viewer()->has_document() &&
                                     !rig.window().viewer()->is_loading(),
                                 20000);
    }

    static void show(pelmar::test::WindowRig& rig) {
        rig.window().setGeometry(0, 0, 1200, 900);
        rig.window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window()));
    }

    // Tools ▸ Auto-Detect Tags ▸ Detect from Body Text, then the outcome.
    static QList<QVariant> detect(pelmar::test::WindowRig& rig) {
        TaggingBrain* brain = rig.window().tagging_brain();
        QSignalSpy finished(brain, &TaggingBrain::detection_finished);
        emit rig.window().main_menu()->tools_menu()->auto_detect_body_requested();
        if (!finished.wait(kRunMs) && finished.isEmpty()) return {};
        return finished.last();
    }

    QString slice(int pages) {
        const QString path = dir_.filePath(QStringLiteral("slice%1.pdf").arg(pages));
        if (QFile::exists(path)) return path;
        if (!QFile::exists(kBook)) return {};
        const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
        if (!run_tool(qpdf, {"--empty", "--pages", kBook, QStringLiteral("1-%1").arg(pages), "--", path}))
            return {};
        return path;
    }

private slots:
    void initTestCase() { python_ = pelmar::test::start_python(pelmar::test::shipped_module_dir()); }
    void cleanupTestCase() { python_.reset(); }

    // The acceptance run: 50 pages of the book. While detection runs, the GUI thread never works for more
    // than 50 ms without coming back to its event loop (a 5 ms heartbeat measures the thread's processor
    // time between beats), progress shows in the status bar, the tree then fills, and the document gains
    // nothing and is not marked modified.
    void windowAnswersWhileDetectionRunsThenTheTreeFills() {
        const QString pdf = slice(50);
        if (pdf.isEmpty()) QSKIP("the book (c++-annotations-pdf) or qpdf is missing");
        pelmar::test::FakePrompts prompts;
        pelmar::test::WindowRig rig;
        show(rig);
        open(rig, pdf);
        auto& w = rig.window();
        qint64 last_beat = thread_cpu_ms();
        qint64 longest = 0;
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, this, [&] {
            const qint64 now = thread_cpu_ms();
            longest = std::max(longest, now - last_beat);
            last_beat = now;
        });
        QStringList shown;
        connect(w.status_bar(), &QStatusBar::messageChanged, this, [&](const QString& m) { shown << m; });
        TaggingBrain* brain = w.tagging_brain();
        QSignalSpy finished(brain, &TaggingBrain::detection_finished);
        heartbeat.start(5);
        emit w.main_menu()->tools_menu()->auto_detect_body_requested();
        QVERIFY(brain->is_detecting());
        QVERIFY(w.status_bar()->findChild<QPushButton*>("cancelDetectionButton")->isVisible());
        QVERIFY(finished.wait(kRunMs));
        // The tree fills between the window's events after the run; those slices count as well.
        QTRY_COMPARE_WITH_TIMEOUT(tree_items(w.tag_docks().sidebar()), items_for(brain->tags()), kRunMs);
        heartbeat.stop();
        longest = std::max(longest, thread_cpu_ms() - last_beat);
        qInfo("longest GUI-thread slice during the run: %lld ms of processor time", longest);
        QVERIFY2(finished.last().at(0).toBool(), qPrintable(finished.last().at(2).toString()));
#ifndef __SANITIZE_ADDRESS__
        // The sanitizer build runs several times slower; the time bound holds for the build users run.
        QVERIFY2(longest <= 50,
                 qPrintable(QStringLiteral("the GUI thread was busy for %1 ms in one go").arg(longest)));
#endif
        QVERIFY(std::any_of(shown.cbegin(), shown.cend(),
                            [](const QString& m) { return m.startsWith(QStringLiteral("Reading text: ")); }));
        QVERIFY(w.status_bar()->currentMessage().startsWith(QStringLiteral("Found ")));
        QVERIFY(brain->tags().size() > 300);
        QVERIFY(brain->overlay_box_count() > 300);
        QVERIFY(!w.status_bar()->findChild<QPushButton*>("cancelDetectionButton")->isVisible());
        // Nothing was written: the tab is not modified and the engine's page holds no annotation.
        QVERIFY(!rig.state().state().modified);
        QVERIFY(w.viewer()->bridge()->get_annotations(0).isEmpty());
    }

    // The status bar's Cancel button stops the run: the tree stays empty and the status says so.
    void cancelStopsTheRun() {
        const QString pdf = slice(50);
        if (pdf.isEmpty()) QSKIP("the book (c++-annotations-pdf) or qpdf is missing");
        pelmar::test::FakePrompts prompts;
        pelmar::test::WindowRig rig;
        show(rig);
        open(rig, pdf);
        auto& w = rig.window();
        TaggingBrain* brain = w.tagging_brain();
        forget_everything_read(pdf);
        emit w.main_menu()->tools_menu()->auto_detect_body_requested();
        QVERIFY(brain->is_detecting());
        auto* cancel = w.status_bar()->findChild<QPushButton*>("cancelDetectionButton");
        QTRY_VERIFY(cancel->isVisible());
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(!brain->is_detecting());
        QCOMPARE(w.status_bar()->currentMessage(), QStringLiteral("Structure detection cancelled"));
        QVERIFY(!cancel->isVisible());
        QVERIFY(timer.elapsed() < 1000);
        QTest::qWait(500);
        QVERIFY(brain->tags().isEmpty());
        QCOMPARE(tree_items(w.tag_docks().sidebar()), 1);
    }

    // Closing the tab mid-run ends the run at once; closing the window mid-run ends within a second.
    void tabCloseAndWindowCloseMidRun() {
        const QString pdf = slice(50);
        if (pdf.isEmpty()) QSKIP("the book (c++-annotations-pdf) or qpdf is missing");
        pelmar::test::FakePrompts prompts;
        pelmar::test::WindowRig rig;
        show(rig);
        open(rig, pdf);
        auto& w = rig.window();
        TaggingBrain* brain = w.tagging_brain();
        forget_stored_tags(pdf);
        emit w.main_menu()->tools_menu()->auto_detect_body_requested();
        // No wait here: a warm read of the slice can finish within a few hundred milliseconds.
        QVERIFY(brain->is_detecting());
        QElapsedTimer timer;
        timer.start();
        w.close_current_tab();
        QVERIFY(!brain->is_detecting());
        QVERIFY2(timer.elapsed() < kCloseBoundMs,
                 qPrintable(QStringLiteral("closing the tab took %1 ms").arg(timer.elapsed())));
        QVERIFY(brain->tags().isEmpty());

        open(rig, pdf);
        forget_everything_read(pdf);
        emit w.main_menu()->tools_menu()->auto_detect_body_requested();
        QTest::qWait(100);
        QVERIFY(brain->is_detecting());
        // The run's own end is timed, not the whole window's teardown: the page store's last image encode,
        // which runs at low priority, may take longer on a loaded machine and has nothing to do with the run.
        auto* run = brain->findChild<QThread*>(QStringLiteral("PelmarDetection"));
        QVERIFY(run);
        std::atomic<qint64> run_ended_after{-1};
        connect(run, &QThread::finished, run, [&] { run_ended_after = timer.elapsed(); }, Qt::DirectConnection);
        QVERIFY(run->isRunning());
        timer.restart();
        rig.destroy_window();
        QVERIFY2(run_ended_after >= 0 && run_ended_after < kCloseBoundMs,
                 qPrintable(QStringLiteral("the run ended %1 ms after the window began to close")
                                .arg(run_ended_after.load())));
    }

    // A page range reads and tags only its pages.
    void pageRangeTagsOnlyItsPages() {
        const QString pdf = slice(50);
        if (pdf.isEmpty()) QSKIP("the book (c++-annotations-pdf) or qpdf is missing");
        pelmar::test::FakePrompts prompts;
        pelmar::test::WindowRig rig;
        show(rig);
        open(rig, pdf);
        auto& w = rig.window();
        QSignalSpy finished(w.tagging_brain(), &TaggingBrain::detection_finished);
        w.tag_docks().manager->auto_detect_body_range(30, 32);
        QVERIFY(finished.wait(kRunMs));
        QVERIFY(finished.last().at(0).toBool());
        const QList<TagNode>& tags = w.tagging_brain()->tags();
        QVERIFY(!tags.isEmpty());
        for (const TagNode& t : tags)
            QVERIFY2(t.page >= 30 && t.page <= 32, qPrintable(QString::number(t.page)));
    }

    // Small real documents whose tags must come out right.
    void smallDocumentsAreTaggedRight_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");  // a tag whose text contains this
        QTest::addColumn<QString>("type");  // must have this type ("H*": any heading)
        QTest::newRow("3 pages, 24 pt heading") << "report"
                                                << "Chapter 1 Overview"
                                                << "H*";
        QTest::newRow("numbered section heading") << "numbered"
                                                  << "2.1 What"
                                                  << "H*";
        // The item's number is the list's own marker; the item's text is its words.
        QTest::newRow("numbered list item in body type") << "numbered"
                                                         << "Buy milk"
                                                         << "List";
        QTest::newRow("italic font named like the book's") << "italic"
                                                           << "quoted in italics"
                                                           << "italic";
        QTest::newRow("owner password only") << "owner"
                                             << "Chapter 1 Overview"
                                             << "H*";
        QTest::newRow("ruled table") << "table"
                                     << "Widget"
                                     << "Table";
    }
    void smallDocumentsAreTaggedRight() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, type);
        const QString pdf = make_fixture(kind);
        QVERIFY(!pdf.isEmpty());
        pelmar::test::FakePrompts prompts;
        pelmar::test::WindowRig rig;
        show(rig);
        open(rig, pdf);
        const QList<QVariant> outcome = detect(rig);
        QVERIFY(!outcome.isEmpty());
        QVERIFY2(outcome.at(0).toBool(), qPrintable(outcome.at(2).toString()));
        const QList<TagNode>& tags = rig.window().tagging_brain()->tags();
        const TagNode* t = tag_with(tags, text);
        QVERIFY2(t, qPrintable(text));
        if (type == "H*")
            QVERIFY2(t->type.startsWith(u'H'), qPrintable(t->type));
        else if (type == "italic")
            QVERIFY(t->italic);
        else
            QCOMPARE(t->type, type);
        QVERIFY(!rig.state().state().modified);
    }

    // Tags whose text holds control characters export to XML that xmllint accepts.
    void xmlExportOfControlCharactersParses() {
        const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
        if (xmllint.isEmpty()) QSKIP("xmllint is not installed (libxml2-utils)");
        pelmar::test::FakePrompts prompts;
        const QString out = dir_.filePath(QStringLiteral("tags.xml"));
        prompts.files.enqueue(out);
        pelmar::test::WindowRig rig;
        show(rig);
        open(rig, make_fixture("report"));
        TaggingBrain* brain = rig.window().tagging_brain();
        TagNode hostile;
        hostile.type = QStringLiteral("P");
        hostile.page = 0;
        hostile.text = QStringLiteral("Bell\u0007 and escape\u001B, form feed\u000C; done.");
        hostile.alt_text = hostile.text;
        brain->add_tag(hostile);
        emit rig.window().tag_docks().sidebar()->export_requested(QStringLiteral("xml"));
        QVERIFY(QFile::exists(out));
        QCOMPARE(QProcess::execute(xmllint, {QStringLiteral("--noout"), out}), 0);
        QVERIFY(prompts.messages.last().contains(QStringLiteral("successfully")));
    }

private:
    QString make_fixture(const QString& kind) {
        const QString path = dir_.filePath(kind + QStringLiteral(".pdf"));
        if (QFile::exists(path)) return path;
        if (kind == "report" || kind == "owner") {
            QList<PageSpec> pages(3);
            pages[0].text = {
                TextRun{QStringLiteral("Chapter 1 Overview"), 72, 700, 24, QStringLiteral("Helvetica-Bold")}};
            for (PageSpec& p : pages) p.text.append(body_lines(650, 12));
            if (kind == "report") return pelmar::test::make_pdf(path, pages) ? path : QString();
            const QString plain = dir_.filePath(QStringLiteral("owner-plain.pdf"));
            if (!pelmar::test::make_pdf(plain, pages)) return {};
            const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
            return run_tool(qpdf, {"--encrypt", "", "owner-secret", "256", "--", plain, path}) ? path
                                                                                               : QString();
        }
        if (kind == "numbered") {
            PageSpec page;
            page.text = {TextRun{QStringLiteral("2.1 What's new in this release"), 72, 720, 13,
                                 QStringLiteral("Helvetica-Bold")}};
            page.text.append(body_lines(690, 6));
            page.text.append(TextRun{QStringLiteral("1. Buy milk, eggs and bread for the party."), 72, 590,
                                     11, QStringLiteral("Times-Roman")});
            page.text.append(TextRun{QStringLiteral("2. Bring the glasses, plates and napkins."), 72, 576, 11,
                                     QStringLiteral("Times-Roman")});
            page.text.append(body_lines(540, 6));
            return pelmar::test::make_pdf(path, {page}) ? path : QString();
        }
        if (kind == "italic") {
            QList<pelmar::test::NamedFontRun> runs;
            for (int i = 0; i < 8; ++i)
                runs.append({"CenturySchL-Roma",
                             "Plain body text in the book's roman face, with descenders: gpqy.", 72,
                             700.0 - 14 * i, 10});
            runs.append({"CenturySchL-Ital", "A phrase quoted in italics, typeset just as the book does it.",
                         72, 560, 10});
            return pelmar::test::write_named_font_pdf(path, runs) ? path : QString();
        }
        if (kind == "table") {
            PageSpec page;
            page.text = body_lines(720, 3);
            const QStringList rows[] = {{"Name", "Weight", "Colour"},
                                        {"Widget", "12 kg", "grey"},
                                        {"Gadget", "7 kg", "yellow"},
                                        {"Gizmo", "19 kg", "purple"}};
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 3; ++c)
                    page.text.append(
                        TextRun{rows[r][c], 80.0 + 150 * c, 600.0 - 24 * r, 11, QStringLiteral("Helvetica")});
                page.rects.append({QRectF(72, 615.0 - 24 * r, 450, 0.8)});
            }
            page.rects.append({QRectF(72, 519, 450, 0.8)});
            for (int c = 0; c <= 3; ++c) page.rects.append({QRectF(72.0 + 150 * c, 519, 0.8, 96)});
            page.text.append(body_lines(480, 3));
            return pelmar::test::make_pdf(path, {page}) ? path : QString();
        }
        return {};
    }
};

int main(int argc, char** argv) {
    return pelmar::test::run_on_private_x_server([&] {
        QApplication app(argc, argv);
        TestDetectionWindowXvfb test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "test_detection_window_xvfb.moc"
