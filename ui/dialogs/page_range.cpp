/*
 * Turns a page scope, or typed range text, into a list of 0-based pages, and words that list for
 * display. pages_for_scope hands custom text to parse_page_range; the summary functions work from
 * the result alone and add 1 to each page they show.
 */
#include "ui/dialogs/page_range.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace pelmar::ui::dialogs {

namespace {

// A trimmed decimal piece; 0 when empty, not a number or outside 32 bits.
int read_number(const QString& piece) {
    // Since 0 is not a valid typed page, it can stand for "unreadable" without a separate flag.
    bool ok = false;
    const int n = piece.trimmed().toInt(&ok, 10);
    return ok ? n : 0;
}

}  // namespace

QList<int> parse_page_range(const QString& text, int page_count) {
    // Marks instead of a growing list: a range like "1-100000" stays linear in the page count.
    std::vector<char> chosen(size_t(std::max(page_count, 0)), 0);
    // The bounds test drops the -1 that an unreadable single page becomes, and marking a page
    // twice has no further effect, so overlaps merge.
    const auto take = [&chosen, page_count](int page) {
        if (page >= 0 && page < page_count) chosen[size_t(page)] = 1;
    };
    const QStringList parts = text.trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& raw : parts) {
        const QString part = raw.trimmed();
        if (part.contains(QLatin1Char('-'))) {
            const QStringList ends = part.split(QLatin1Char('-'), Qt::KeepEmptyParts);
            // Skips parts such as "1-2-3", which split into three pieces.
            if (ends.size() != 2) continue;
            const int start = read_number(ends.at(0));
            const int end = read_number(ends.at(1));
            // "2-4" marks indexes 1 to 3, while a reversed "5-2" never enters the loop. The
            // page_count test ends a huge range early.
            for (int i = std::max(start - 1, 0); i <= end - 1 && i < page_count; ++i) take(i);
        } else {
            take(read_number(part) - 1);
        }
    }
    QList<int> pages;
    // Reading the marks in index order sorts the result, whatever order was typed.
    for (int i = 0; i < page_count; ++i) {
        if (chosen[size_t(i)]) pages.append(i);
    }
    return pages;
}

QList<int> pages_for_scope(int scope, int page_count, int current_page, const QString& range_text) {
    QList<int> pages;
    switch (scope) {
        case AllPages:
            for (int i = 0; i < page_count; ++i) pages.append(i);
            break;
        case OddPages:
            // Indexes 0, 2, 4 are the pages a reader calls 1, 3, 5, so odd pages start at 0 and
            // even ones at 1.
            for (int i = 0; i < page_count; i += 2) pages.append(i);
            break;
        case EvenPages:
            for (int i = 1; i < page_count; i += 2) pages.append(i);
            break;
        case CustomRange:
            if (!range_text.trimmed().isEmpty()) pages = parse_page_range(range_text, page_count);
            break;
        default:
            pages.append(current_page);
            break;
    }
    return pages;
}

QString scope_summary(const QList<int>& pages) {
    if (pages.isEmpty()) return QCoreApplication::translate("PageRange", "⚠️ No pages selected");
    QStringList shown;
    for (int i = 0; i < pages.size() && i < 8; ++i) shown.append(QString::number(pages.at(i) + 1));
    QString list = shown.join(QStringLiteral(", "));
    // Ten pages show eight numbers and "+2 more".
    if (pages.size() > 8) {
        list += QCoreApplication::translate("PageRange", ", ... (+%1 more)").arg(pages.size() - 8);
    }
    return QCoreApplication::translate("PageRange", "→ %1 page(s): %2").arg(pages.size()).arg(list);
}

QString scope_summary_style(bool has_pages) {
    return has_pages ? QStringLiteral("color: #2E7D32; font-style: italic;")
                     : QStringLiteral("color: #C62828; font-style: italic;");
}

}  // namespace pelmar::ui::dialogs
