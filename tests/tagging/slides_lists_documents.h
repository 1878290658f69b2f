#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <tuple>

#include "tests/support/fixture_pdf.h"

// Two documents of shapes readers meet beside books, made at test time with their own outline so their
// detected headings can be judged against it: a slide deck whose titles differ in size from slide to slide
// over bullets of one size, and a report with numbered lists of every common marker style ("1", "1.", "(a)",
// "a"), paragraphs that merely open with a number, and a ruled table whose column head wraps onto two lines.
// Shared by the structure tests and the detection benchmark.
namespace pelmar::test::shapes {

// One outline entry: title, level (1 at the top) and 1-based page.
struct Entry {
    QString title;
    int level = 1;
    int page = 1;
};

struct Document {
    QList<PageSpec> pages;
    QList<Entry> outline;
};

// Writes the pages with the outline as bookmarks (each entry's children follow it), overwriting `path`.
inline bool write_document(const QString& path, const Document& doc, QString* error = nullptr) {
    QByteArray ps = postscript_for(doc.pages);
    for (qsizetype i = 0; i < doc.outline.size(); ++i) {
        const Entry& e = doc.outline[i];
        int children = 0;
        for (qsizetype j = i + 1; j < doc.outline.size() && doc.outline[j].level > e.level; ++j)
            children += doc.outline[j].level == e.level + 1 ? 1 : 0;
        ps += "[/Title (" + e.title.toLatin1() + ") /Page " + QByteArray::number(e.page);
        if (children > 0) ps += " /Count " + QByteArray::number(children);
        ps += " /OUT pdfmark\n";
    }
    return ps_to_pdf(ps, path, error);
}

// Eight landscape slides, each with its bold title at the top in a size of its own (28 to 36 pt) over
// bullets in 20 pt, and a small foot with the deck's name and the slide's number.
inline Document slide_deck() {
    const QList<std::pair<QString, double>> titles = {
        {"Why harbours silt up", 36}, {"Where the sand comes from", 28},
        {"Measuring the flow", 32},   {"What the dredgers found", 30},
        {"Costs over ten years", 34}, {"Options for the inner basin", 28},
        {"What we propose", 36},      {"Next steps", 32}};
    const QStringList points = {"Samples taken at every buoy", "Depth measured at low water",
                                "Records kept since the breakwater was built",
                                "Sand moves in the winter storms"};
    Document doc;
    for (int s = 0; s < titles.size(); ++s) {
        PageSpec page;
        page.size = QSizeF(720, 540);
        page.text.append(
            TextRun{titles[s].first, 50, 462, titles[s].second, QStringLiteral("Helvetica-Bold")});
        const int count = 3 + s % 2;
        for (int i = 0; i < count; ++i) {
            const QString point = points[(s + i) % points.size()];
            page.text.append(TextRun{QStringLiteral("\u00b7 ") + point, 70, 380 - i * 44.0, 20});
        }
        page.text.append(TextRun{QStringLiteral("Harbour silt - council briefing"), 50, 24, 9});
        page.text.append(TextRun{QString::number(s + 1), 660, 24, 9});
        doc.pages.append(page);
        doc.outline.append({titles[s].first, 1, int(s + 1)});
    }
    return doc;
}

namespace detail {

constexpr double kBody = 10.0;
constexpr double kPitch = 12.5;

inline const QStringList& sentences() {
    static const QStringList s = {
        QStringLiteral("The survey boat crossed the harbour twice a day and took a sample at every buoy,"),
        QStringLiteral("so the notes give the depth, the sand and the state of the tide for each place."),
        QStringLiteral("Where the water was shallow the crew waited for the flood before they went in,"),
        QStringLiteral("and on the days of the storms no sample was taken at all, as the log records."),
    };
    return s;
}

// `lines` lines of body text from y down; returns the y of the next free line below a paragraph gap.
inline double paragraph(PageSpec& page, double y, int lines, const QString& first = {}) {
    for (int i = 0; i < lines; ++i) {
        const QString text = i == 0 && !first.isEmpty() ? first : sentences()[i % sentences().size()];
        page.text.append(TextRun{text, 72, y - i * kPitch, kBody});
    }
    return y - lines * kPitch - 8;
}

inline double heading(PageSpec& page, double y, const QString& text, double size) {
    page.text.append(TextRun{text, 72, y, size, QStringLiteral("Helvetica-Bold")});
    return y - 22;
}

// Items with their markers set apart at x 80 and the text at x 100.
inline double items(PageSpec& page, double y, const QStringList& markers, const QStringList& texts) {
    for (int i = 0; i < texts.size(); ++i) {
        page.text.append(TextRun{markers[i], 80, y, kBody});
        page.text.append(TextRun{texts[i], 100, y, kBody});
        y -= 14;
    }
    return y - 8;
}

// A table ruled above and below its heads, each head on up to two lines, and below its last row; the
// columns start at x 78, 180 and 300 (heads) and 78, `middle` and 310 (rows). Returns the y below it.
inline double two_line_table(PageSpec& page, double top, const QList<std::pair<QString, QString>>& heads,
                             const QList<QStringList>& rows, double middle) {
    const double xs[] = {78, 180, 300};
    page.rects.append({QRectF(72, top, 300, 0.8)});
    for (int c = 0; c < 3; ++c) {
        page.text.append(TextRun{heads[c].first, xs[c], top - 14, kBody});
        if (!heads[c].second.isEmpty()) page.text.append(TextRun{heads[c].second, xs[c], top - 26, kBody});
    }
    page.rects.append({QRectF(72, top - 32, 300, 0.5)});
    double y = top - 46;
    for (const QStringList& row : rows) {
        page.text.append(TextRun{row[0], 78, y, kBody});
        page.text.append(TextRun{row[1], middle, y, kBody});
        page.text.append(TextRun{row[2], middle == xs[1] ? xs[2] : 310, y, kBody});
        y -= 14;
    }
    page.rects.append({QRectF(72, y + 6, 300, 0.8)});
    return y - 14;
}

}  // namespace detail

// The texts of the report's lists, in order: the list items the export should show.
inline QList<QStringList> report_list_items() {
    return {
        {"Find where the sand comes from", "Measure how fast it settles", "Weigh the cost of dredging"},
        {"Take the sample at low water.", "Seal it in a marked jar.", "Dry it before it is weighed."},
        {"a grab sampler on a winch,", "a sieve stack for the grain sizes,", "a pressure gauge at the pier."},
        {"Dredge the inner basin every second year", "Move the spoil ground further out",
         "Keep the survey going for five more years"}};
}

// Three pages of numbered sections with a list of each marker style, paragraphs opening with a year and a
// quantity, and two tables ruled above and below their heads, whose heads wrap ("Median grain" over
// "size (mm)"): one with its numbers set in under the heads, one with its columns starting where the heads
// do.
inline Document numbered_report() {
    using namespace detail;
    const QList<QStringList> lists = report_list_items();
    Document doc;
    PageSpec one;
    double y = heading(one, 720, QStringLiteral("1 Introduction"), 14);
    y = paragraph(one, y, 3);
    y = paragraph(
        one, y, 2,
        QStringLiteral("1998 was the year the breakwater was finished and the first samples were taken,"));
    y = paragraph(one, y, 1, QStringLiteral("The survey had three aims:"));
    y = items(one, y, {"1", "2", "3"}, lists[0]);
    y = paragraph(one, y, 3);
    y = heading(one, y - 10, QStringLiteral("2 Methods"), 14);
    y = paragraph(one, y, 3);
    y = heading(one, y - 6, QStringLiteral("2.1 Sampling"), 12);
    y = paragraph(one, y, 2);
    y = items(one, y, {"1.", "2.", "3."}, lists[1]);
    y = paragraph(
        one, y, 2,
        QStringLiteral("12 boats took part over the two summers, each with a crew of three and a log,"));
    paragraph(one, y, 3);
    doc.pages.append(one);

    PageSpec two;
    y = heading(two, 720, QStringLiteral("2.2 Equipment"), 12);
    y = paragraph(two, y, 2, QStringLiteral("Each boat carried the same kit:"));
    y = items(two, y, {"(a)", "(b)", "(c)"}, lists[2]);
    y = heading(two, y - 10, QStringLiteral("3 Results"), 14);
    y = paragraph(two, y, 2);
    // The numbers set in under a head wider than they are.
    y = two_line_table(two, y, {{"Site", ""}, {"Median grain", "size (mm)"}, {"Samples", ""}},
                       {{"Dunmore East", "0.21", "14"},
                        {"Kilmore Quay", "0.35", "9"},
                        {"Passage West", "0.18", "22"},
                        {"Castletownbere", "0.27", "11"}},
                       196);
    y = paragraph(two, y, 3);
    y = heading(two, y - 10, QStringLiteral("4 Discussion"), 14);
    y = paragraph(two, y, 2, QStringLiteral("The council can choose between three courses:"));
    y = items(two, y, {"a", "b", "c"}, lists[3]);
    paragraph(two, y, 3);
    doc.pages.append(two);

    // A table whose columns start where their heads do, the second and third heads wrapped.
    PageSpec three;
    y = heading(three, 720, QStringLiteral("5 Samples by season"), 14);
    y = paragraph(three, y, 2);
    two_line_table(three, y, {{"Season", ""}, {"Median grain", "size (mm)"}, {"Samples", "taken"}},
                   {{"Spring", "0.22", "12"}, {"Summer", "0.19", "30"}, {"Autumn", "0.31", "17"}}, 180);
    doc.pages.append(three);

    doc.outline = {{"1 Introduction", 1, 1},     {"2 Methods", 1, 1}, {"2.1 Sampling", 2, 1},
                   {"2.2 Equipment", 2, 2},      {"3 Results", 1, 2}, {"4 Discussion", 1, 2},
                   {"5 Samples by season", 1, 3}};
    return doc;
}

}  // namespace pelmar::test::shapes
