// Structure detection in the real window follows the document as it is now: a page deleted through the
// window's own Delete Pages and not saved, then Tools › Auto-Detect Tags › Detect from Body Text and the tag
// tree's Export XML; the exported file, read with an XML parser, holds no heading of the deleted page and
// gives the other headings their current page numbers. The program starts its interpreter beside its own
// executable; here it is started once, with the program's shipped modules, before the window.
#include "tests/tagging/scripted_module.h"  // pybind11 first: Qt defines "slots" as a macro

#include <QTest>

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QXmlStreamReader>

#include "brain/tagging/tagging_brain.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "tests/support/fixture_pdf.h"
#include "ui/main_window/main_window.h"
#include "ui/statusbar/status_bar.h"
#include "ui/tagging/tag_sidebar.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::scenario::Scenario;
namespace test = pelmar::test;

namespace {

// A detection run over a document of a few pages ends well within this, on a loaded machine too.
constexpr int kDetectionMs = 120000;

// Six pages, each opened by its numbered section title in 14 pt bold over two paragraphs of body text.
QString report(const Scenario& s) {
    const QStringList titles = {"1 Introduction", "2 Background", "3 Method",
                                "4 Results",      "5 Discussion", "6 Conclusion"};
    const QString line =
        QStringLiteral("The survey boat crossed the harbour twice a day and took a sample at");
    QList<test::PageSpec> pages;
    for (const QString& title : titles) {
        test::PageSpec page;
        page.text.append({title, 72, 690, 14, QStringLiteral("Helvetica-Bold")});
        for (int i = 0; i < 8; ++i) page.text.append({line, 72, 660 - i * 12.5 - (i >= 4 ? 20 : 0), 10});
        pages.append(page);
    }
    const QString path = s.path(QStringLiteral("report.pdf"));
    return test::make_pdf(path, pages) ? path : QString();
}

// "H1@2 3 Method": each heading of an XML export with its page, in document order.
QStringList headings_of(const QString& xml_path, QString* error) {
    QFile file(xml_path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no export written");
        return {};
    }
    QXmlStreamReader xml(&file);
    QStringList out;
    bool in_heading = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("StructElem")) {
            const QString type = xml.attributes().value(QLatin1String("S")).toString();
            in_heading = type.size() == 2 && type.startsWith(QLatin1Char('H')) && type[1].isDigit();
            if (in_heading)
                out << type + QLatin1Char('@') + xml.attributes().value(QLatin1String("Pg")).toString();
        } else if (in_heading && xml.isStartElement() && xml.name() == QLatin1String("T")) {
            out.last() += QLatin1Char(' ') + xml.readElementText();
            in_heading = false;
        }
    }
    if (xml.hasError()) *error = xml.errorString();
    return out;
}

}  // namespace

class TestStructureWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<pelmar::app::EmbeddedPython> python_;

private slots:
    void initTestCase() { python_ = test::start_python(test::shipped_module_dir()); }
    void cleanupTestCase() { python_.reset(); }

    void detectionAfterADeletedPageTagsThePagesAsTheyAreNow() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = report(s);
        QVERIFY(!pdf.isEmpty());
        QVERIFY(s.open(pdf));
        pelmar::brain::tagging::TaggingBrain* brain = s.window().tagging_brain();
        QVERIFY(brain);

        // The first run reads the file as opened, so its result is in the caches when the page goes.
        QSignalSpy finished(brain, &pelmar::brain::tagging::TaggingBrain::detection_finished);
        const QStringList detect{QStringLiteral("Tools"), QStringLiteral("Auto-Detect Tags"),
                                 QStringLiteral("Detect from Body Text")};
        QVERIFY(s.choose(detect));
        QVERIFY(Scenario::wait([&] { return !finished.isEmpty(); }, kDetectionMs));
        QVERIFY2(finished.last().at(0).toBool(), qPrintable(finished.last().at(2).toString()));

        s.prompts().texts.enqueue(QStringLiteral("2"));
        s.prompts().answers.enqueue(QMessageBox::Yes);
        QVERIFY(s.choose({QStringLiteral("File"), QStringLiteral("Document Operations"),
                          QStringLiteral("Delete Pages...")}));
        QVERIFY(Scenario::wait([&] { return s.viewer()->page_count() == 5; }));

        finished.clear();
        QVERIFY(s.choose(detect));
        QVERIFY(Scenario::wait([&] { return !finished.isEmpty(); }, kDetectionMs));
        QVERIFY2(finished.last().at(0).toBool(), qPrintable(finished.last().at(2).toString()));

        auto* sidebar = s.window().findChild<pelmar::ui::panels::TagSidebar*>();
        QVERIFY(sidebar);
        auto* export_xml = sidebar->findChild<QPushButton*>(QStringLiteral("export_xml"));
        QVERIFY(export_xml);
        const QString xml = s.path(QStringLiteral("tags.xml"));
        s.prompts().files.enqueue(xml);
        // The tree's dock opens with the run's tags; its button is clicked where it shows on screen.
        QVERIFY(Scenario::wait_in_place(export_xml));
        s.input().click(Scenario::centre_of(export_xml));
        QVERIFY(Scenario::wait([&] { return QFile::exists(xml); }));

        QString error;
        const QStringList headings = headings_of(xml, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(headings, (QStringList{"H1@1 1 Introduction", "H1@2 3 Method", "H1@3 4 Results",
                                        "H1@4 5 Discussion", "H1@5 6 Conclusion"}));
    }

    // A run over a document without text ends saying so where the user looks: in the tag panel, whose tree
    // would otherwise just stay empty (read from the screen), and in the status bar. The bar's note is
    // watched as it is shown, not read later: the pointer left over a toolbar button by the menu may wipe a
    // note (Qt clears the bar's message for a hovered action) before the screen could be read.
    void detectionThatFindsNoTextSaysSoInThePanelAndTheStatusBar() {
        Scenario s;
        QVERIFY(s.start());
        test::PageSpec page;
        page.rects.append({QRectF(72, 400, 300, 250), QColor(0x99, 0xBB, 0xDD)});
        const QString pdf = s.path(QStringLiteral("picture.pdf"));
        QVERIFY(test::make_pdf(pdf, {page}));
        QVERIFY(s.open(pdf));
        pelmar::brain::tagging::TaggingBrain* brain = s.window().tagging_brain();
        QVERIFY(brain);
        QSignalSpy finished(brain, &pelmar::brain::tagging::TaggingBrain::detection_finished);
        QSignalSpy notes(s.window().status_bar(), &QStatusBar::messageChanged);
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Auto-Detect Tags"),
                          QStringLiteral("Detect from Body Text")}));
        QVERIFY(Scenario::wait([&] { return !finished.isEmpty(); }, kDetectionMs));

        const QString wanted = QStringLiteral("no text");
        QStringList said;
        for (const QList<QVariant>& note : std::as_const(notes)) said << note.at(0).toString();
        QVERIFY2(!said.filter(wanted).isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
        auto* sidebar = s.window().findChild<pelmar::ui::panels::TagSidebar*>();
        QVERIFY(sidebar);
        QVERIFY(Scenario::wait_in_place(sidebar));
        const QString panel =
            pelmar::scenario::wait_screen_text([&] { return Scenario::global_rect(sidebar); }, wanted);
        QVERIFY2(panel.contains(wanted, Qt::CaseInsensitive), qPrintable(panel));
    }
};

PELMAR_SCENARIO_MAIN(TestStructureWindow)
#include "test_structure_window.moc"
