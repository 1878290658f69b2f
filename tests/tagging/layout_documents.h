#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "tests/support/fixture_pdf.h"

// Documents of page layouts the structure rules meet beyond single-column books, made at test time with the
// fixture generator, each with its own outline: a two-column paper under a full-width title and abstract,
// a three-column newsletter page, and a trade book set for print (a trim CropBox inside a larger sheet with
// crop marks, a bar of glyphs and a slug line outside it; running heads that carry the page number; two
// chapters of one style with their sections). Shared by the structure test and the detection benchmark.
//
// The body text of each column comes from its own pool of sentences, so a line of an export that holds text
// of two columns can be told by the pools its words come from (column_pool, holds_two_columns).
namespace pelmar::test::layouts {

struct Heading {
    QString title;
    int level = 1;
    int page = 1;  // 1-based
};

struct LayoutDocument {
    QList<PageSpec> pages;
    QList<Heading> outline;  // in document order
};

// Sentences of three disjoint vocabularies: harbours, forests and mountains.
inline const QList<QStringList>& column_pools() {
    static const QList<QStringList> pools = {
        {QStringLiteral("The survey boat crossed the harbour twice a day and took a sample at every buoy."),
         QStringLiteral("Where the water was shallow the crew waited for the flood before going in."),
         QStringLiteral("Sand carried by the longshore drift settles behind the breakwater each winter."),
         QStringLiteral("The pier gauge logged the tide every minute, and the dredger's log adds the rest."),
         QStringLiteral("Fishermen at the quay say the channel narrows a little after every storm.")},
        {QStringLiteral("Foresters counted the oaks and beeches on each plot along the valley floor."),
         QStringLiteral("Seedlings under the canopy grew slowly, while those in the clearings doubled."),
         QStringLiteral("Deer browse the young shoots, so fenced plots hold three times the saplings."),
         QStringLiteral("Bark beetles spread from the spruce stands in the dry summers of the decade."),
         QStringLiteral("The moss on the northern slopes keeps the soil damp well into the autumn.")},
        {QStringLiteral("Climbers reached the ridge before noon and read the snow gauge by the cairn."),
         QStringLiteral("Glaciers on the eastern face have retreated forty metres since the first map."),
         QStringLiteral("Scree below the summit moves a few centimetres in every thaw, as pins show."),
         QStringLiteral("Shepherds bring their flocks up to the high pastures once the passes open."),
         QStringLiteral("Avalanche tracks scar the gullies, where rock and ice fall every spring.")}};
    return pools;
}

// Lines of at most `chars` characters from pool `pool`, starting at its sentence `first`, broken at spaces.
inline QStringList pool_lines(int pool, int first, int count, int chars) {
    const QStringList& sentences = column_pools().at(pool);
    QStringList lines;
    QString line;
    for (int s = first; lines.size() < count; ++s) {
        for (const QString& word : sentences.at(s % sentences.size()).split(QLatin1Char(' '))) {
            if (!line.isEmpty() && line.size() + 1 + word.size() > chars) {
                lines.append(line);
                line.clear();
                if (lines.size() == count) break;
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
    }
    return lines;
}

// The pools of which `text` holds a whole line of body text: a line is a run of words of one pool.
inline QList<int> pools_in(const QString& text) {
    QList<int> found;
    for (int pool = 0; pool < column_pools().size(); ++pool) {
        for (const QString& sentence : column_pools().at(pool)) {
            // Any four consecutive words of a sentence are enough to tell its pool.
            const QStringList words = sentence.split(QLatin1Char(' '));
            bool hit = false;
            for (qsizetype w = 0; w + 4 <= words.size() && !hit; ++w)
                hit = text.contains(words.mid(w, 4).join(QLatin1Char(' ')));
            if (hit) {
                found.append(pool);
                break;
            }
        }
    }
    return found;
}

// Whether a line of an export holds text of two columns.
inline bool holds_two_columns(const QString& text) {
    return pools_in(text).size() > 1;
}

struct Column {
    double x = 54;
    double width = 240;
    int pool = 0;
};

constexpr double kPaperBody = 10.0;
constexpr double kPaperPitch = 12.0;

// A column of body text from `top` down to `bottom`: paragraphs of justified lines (their last line ragged)
// with section heads where `heads` says (title at the line index given). The paragraphs' sentences advance
// through the column's pool from `*sentence`.
inline void fill_column(PageSpec& page, const Column& column, double top, double bottom,
                        const QList<QPair<int, QString>>& heads, int* sentence, double size = kPaperBody,
                        double pitch = kPaperPitch) {
    const int chars = int(column.width / (0.5 * size));
    const int rows = int((top - bottom) / pitch) + 1;
    int in_paragraph = 0;
    int paragraph_length = 5 + (*sentence % 3);
    const auto head_at = [&heads](int r) {
        const auto it =
            std::find_if(heads.cbegin(), heads.cend(), [r](const auto& h) { return h.first == r; });
        return it == heads.cend() ? QString() : it->second;
    };
    for (int r = 0; r < rows; ++r) {
        const double y = top - r * pitch;
        const QString head = head_at(r);
        if (!head.isEmpty()) {
            page.text.append(TextRun{head, column.x, y - 2, 12, QStringLiteral("Times-Bold")});
            in_paragraph = 0;
            continue;
        }
        if (!head_at(r + 1).isEmpty()) {  // the space above a head ends the paragraph before it
            if (in_paragraph > 0) *sentence += 2;
            in_paragraph = 0;
            continue;
        }
        const bool last = in_paragraph + 1 == paragraph_length || r + 1 == rows || !head_at(r + 2).isEmpty();
        const QString text = pool_lines(column.pool, *sentence, in_paragraph + 1, chars).last();
        const double indent = in_paragraph == 0 ? 1.5 * size : 0;
        TextRun run{text, column.x + indent, y, size, QStringLiteral("Times-Roman")};
        if (!last && text.size() >= 0.9 * chars) run.justify = column.width - indent;
        page.text.append(run);
        if (++in_paragraph == paragraph_length || last) {
            in_paragraph = 0;
            *sentence += 2;
            paragraph_length = 5 + (*sentence % 3);
        }
    }
}

// Two Letter pages: title, authors and abstract across the page, then two columns 13 pt apart with numbered
// section heads.
inline LayoutDocument two_column_paper() {
    LayoutDocument doc;
    const Column left{54, 245.5, 0};
    const Column right{312.5, 245.5, 1};
    PageSpec first;
    first.text.append(TextRun{QStringLiteral("Silt, Timber and Scree in One Small Valley"), 140, 720, 17,
                              QStringLiteral("Times-Bold")});
    first.text.append(TextRun{QStringLiteral("Ana Byrne and Colm Walsh, Coastal and Upland Survey Unit"), 176,
                              698, 11, QStringLiteral("Times-Roman")});
    first.text.append(TextRun{QStringLiteral("Abstract"), 54, 672, 10, QStringLiteral("Times-Bold")});
    const QStringList abstract = {
        QStringLiteral(
            "We followed one valley from the glacier to the harbour for ten years and report what moved"),
        QStringLiteral(
            "down it: scree from the ridges, timber and soil from the forest, and sand that settles in"),
        QStringLiteral(
            "the harbour each winter. The measurements are simple and cheap, and we give them all, so"),
        QStringLiteral("that others can repeat them on valleys of their own.")};
    for (int i = 0; i < abstract.size(); ++i) {
        TextRun run{abstract[i], 54, 658 - i * kPaperPitch, kPaperBody, QStringLiteral("Times-Roman")};
        if (i + 1 < abstract.size()) run.justify = 504;
        first.text.append(run);
    }
    int left_sentence = 0, right_sentence = 0;
    fill_column(first, left, 590, 72,
                {{0, QStringLiteral("1 Introduction")}, {22, QStringLiteral("2 Sites")}}, &left_sentence);
    fill_column(first, right, 590, 72, {{14, QStringLiteral("3 Method")}}, &right_sentence);
    PageSpec second;
    fill_column(second, left, 720, 72, {{10, QStringLiteral("4 Measurements")}}, &left_sentence);
    fill_column(second, right, 720, 72,
                {{0, QStringLiteral("5 Results")},
                 {24, QStringLiteral("6 Conclusion")},
                 {42, QStringLiteral("References")}},
                &right_sentence);
    doc.pages = {first, second};
    doc.outline = {{QStringLiteral("Silt, Timber and Scree in One Small Valley"), 1, 1},
                   {QStringLiteral("1 Introduction"), 2, 1},
                   {QStringLiteral("2 Sites"), 2, 1},
                   {QStringLiteral("3 Method"), 2, 1},
                   {QStringLiteral("4 Measurements"), 2, 2},
                   {QStringLiteral("5 Results"), 2, 2},
                   {QStringLiteral("6 Conclusion"), 2, 2},
                   {QStringLiteral("References"), 2, 2}};
    return doc;
}

// A newsletter page: a title across the page, then three columns 12 pt apart, each opened by its head and
// with a second head further down.
inline LayoutDocument three_column_page() {
    LayoutDocument doc;
    PageSpec page;
    page.text.append(
        TextRun{QStringLiteral("News from the Valley Survey"), 160, 730, 20, QStringLiteral("Times-Bold")});
    page.text.append(TextRun{QStringLiteral("Spring issue, with reports from the three field teams"), 190,
                             708, 11, QStringLiteral("Times-Italic")});
    const QStringList firsts = {QStringLiteral("Harbour team"), QStringLiteral("Forest team"),
                                QStringLiteral("Mountain team")};
    const QStringList seconds = {QStringLiteral("Dredging plans"), QStringLiteral("Fenced plots"),
                                 QStringLiteral("Glacier maps")};
    const QList<int> second_at = {20, 26, 17};
    doc.outline.append({QStringLiteral("News from the Valley Survey"), 1, 1});
    for (int c = 0; c < 3; ++c) {
        int sentence = c;
        fill_column(page, Column{54 + c * 172.0, 160, c}, 670, 60,
                    {{0, firsts[c]}, {second_at[c], seconds[c]}}, &sentence);
        doc.outline.append({firsts[c], 2, 1});
        doc.outline.append({seconds[c], 2, 1});
    }
    doc.pages = {page};
    return doc;
}

// A trade book of 6 x 9 inches set for print: each sheet 36 pt larger on every side, the CropBox the trimmed
// page. Outside the CropBox stand crop marks at the corners, a bar of glyphs (a press's colour bar set in
// type) and a slug line with the file name and sheet number. Two chapters whose heads have one style
// ("CHAPTER ONE: Creators"), each opening a page, with two sections each under a bold italic head a little
// larger than the text; the other pages carry running heads with the page number: "22 FREE CULTURE" on the
// left-hand page, the chapter's name and number on the right-hand one, and a folio at the foot of chapter
// openings.
inline LayoutDocument print_book() {
    LayoutDocument doc;
    constexpr double kBleed = 36;
    constexpr double kTrimW = 432, kTrimH = 648;
    constexpr double kSize = 11, kPitch = 13.5;
    const double left = kBleed + 54, width = kTrimW - 108;
    int folio = 21;
    int sentence = 0;
    const auto sheet = [&](int number) {
        PageSpec page;
        page.size = QSizeF(kTrimW + 2 * kBleed, kTrimH + 2 * kBleed);
        page.crop_box = QRectF(kBleed, kBleed, kTrimW, kTrimH);
        for (const double x : {0.0, kTrimW + kBleed + 6}) {
            for (const double y : {kBleed - 0.25, kTrimH + kBleed - 0.25})
                page.rects.append({QRectF(x, y, kBleed - 6, 0.5)});
        }
        for (const double y : {0.0, kTrimH + kBleed + 6}) {
            for (const double x : {kBleed - 0.25, kTrimW + kBleed - 0.25})
                page.rects.append({QRectF(x, y, 0.5, kBleed - 6)});
        }
        page.text.append(TextRun{QString(24, QLatin1Char('I')), kBleed + 120, kTrimH + kBleed + 10, 22,
                                 QStringLiteral("Helvetica-Bold")});
        page.text.append(
            TextRun{QStringLiteral("FreeCulture_interior.indd   %1   3/4/04   10:12:37 AM").arg(number),
                    kBleed + 20, 12, 7, QStringLiteral("Helvetica")});
        return page;
    };
    const auto body = [&](PageSpec& page, double top, const QString& section) {
        QList<QPair<int, QString>> heads;
        if (!section.isEmpty()) heads.append({6, section});
        const int before = int(page.text.size());
        fill_column(page, Column{left, width, 0}, top, kBleed + 60, heads, &sentence, kSize, kPitch);
        for (qsizetype i = before; i < page.text.size(); ++i) {
            if (page.text[i].font == QLatin1String("Times-Bold")) {
                page.text[i].font = QStringLiteral("Times-BoldItalic");
                page.text[i].size = 12;
            }
        }
    };
    int sheet_number = 1;
    const QList<QPair<QString, QString>> chapters = {
        {QStringLiteral("CHAPTER ONE: Creators"), QStringLiteral("CREATORS")},
        {QStringLiteral("CHAPTER TWO: Mere Copyists"), QStringLiteral("MERE COPYISTS")}};
    const QList<QStringList> sections = {{QStringLiteral("Film"), QStringLiteral("Music")},
                                         {QStringLiteral("Photography"), QStringLiteral("Television")}};
    for (int c = 0; c < chapters.size(); ++c) {
        folio = folio + (folio % 2 == 0 ? 1 : 0);  // chapters open on a right-hand page
        PageSpec opening = sheet(sheet_number++);
        opening.text.append(TextRun{chapters[c].first, left, kBleed + 500, 16, QStringLiteral("Times-Bold")});
        body(opening, kBleed + 450, QString());
        opening.text.append(
            TextRun{QString::number(folio), left + width / 2, kBleed + 30, 9, QStringLiteral("Times-Roman")});
        doc.outline.append({chapters[c].first, 1, int(doc.pages.size()) + 1});
        doc.pages.append(opening);
        ++folio;
        for (int p = 0; p < 4; ++p) {
            PageSpec page = sheet(sheet_number++);
            const bool verso = folio % 2 == 0;
            const QString head = verso ? QStringLiteral("%1   FREE CULTURE").arg(folio)
                                       : QStringLiteral("%1   %2").arg(chapters[c].second).arg(folio);
            page.text.append(TextRun{head, verso ? left : left + width - 7.2 * head.size(),
                                     kBleed + kTrimH - 40, 9, QStringLiteral("Times-Roman")});
            const QString section = p % 2 == 1 ? sections[c][p / 2] : QString();
            body(page, kBleed + kTrimH - 72, section);
            if (!section.isEmpty()) doc.outline.append({section, 2, int(doc.pages.size()) + 1});
            doc.pages.append(page);
            ++folio;
        }
    }
    return doc;
}

// The outline as pdfmarks after the pages: each entry followed by its children.
inline QByteArray outline_marks(const QList<Heading>& outline) {
    QByteArray ps;
    for (qsizetype i = 0; i < outline.size(); ++i) {
        int children = 0;
        for (qsizetype j = i + 1; j < outline.size() && outline[j].level > outline[i].level; ++j)
            children += outline[j].level == outline[i].level + 1 ? 1 : 0;
        ps += "[";
        if (children > 0) ps += "/Count " + QByteArray::number(children) + ' ';
        ps += "/Title (" + outline[i].title.toLatin1() + ") /Page " + QByteArray::number(outline[i].page) +
              " /OUT pdfmark\n";
    }
    return ps;
}

// Writes the document with its outline to `path`; false (with Ghostscript's complaint) when that failed.
inline bool write(const LayoutDocument& doc, const QString& path, QString* error = nullptr) {
    return ps_to_pdf(postscript_for(doc.pages) + outline_marks(doc.outline), path, error);
}

}  // namespace pelmar::test::layouts
