#include "tools/compare/document_comparison.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

#include "bridge/pdfium_bridge.h"

namespace pelmar {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("DocumentComparison", text);
}

// Opens `path` in a bridge of its own, or says why it cannot.
std::unique_ptr<PdfiumBridge> open_side(const QString& path, QString* error) {
    if (path.isEmpty()) {
        *error = tr("No file was chosen to compare with");
        return nullptr;
    }
    if (!QFileInfo(path).isFile()) {
        *error = tr("%1 does not exist").arg(path);
        return nullptr;
    }
    auto bridge = std::make_unique<PdfiumBridge>();
    const Status status = bridge->open_document(path);
    if (!status.ok()) {
        *error = tr("%1 cannot be read: %2").arg(path, status.reason());
        return nullptr;
    }
    return bridge;
}

bool same_pixels(PdfiumBridge& a, int page_a, PdfiumBridge& b, int page_b, float scale) {
    const QImage image_a = a.render_page(page_a, scale).convertToFormat(QImage::Format_RGB32);
    const QImage image_b = b.render_page(page_b, scale).convertToFormat(QImage::Format_RGB32);
    return image_a.size() == image_b.size() && image_a == image_b;
}

// A page's text as the sorted list of its words: a page that was only turned is read in another order (its
// lines run another way), and the same words in another order are the same text.
QString words_of(const QString& text) {
    static const QRegularExpression kSpace(QStringLiteral("\\s+"));
    QStringList words = text.split(kSpace, Qt::SkipEmptyParts);
    words.sort();
    return words.join(QLatin1Char(' '));
}

// The longest common run of equal page texts, as pairs of indices into `a` and `b`, in order. The common
// start and end are paired first, so the table is built only over the pages in between; past kMaxCells it
// is not built and those pages are paired in order.
constexpr qsizetype kMaxCells = 4'000'000;

QList<QPair<int, int>> matching_pages(const QStringList& a, const QStringList& b) {
    int start = 0;
    while (start < a.size() && start < b.size() && a[start] == b[start]) ++start;
    int end_a = int(a.size()), end_b = int(b.size());
    while (end_a > start && end_b > start && a[end_a - 1] == b[end_b - 1]) --end_a, --end_b;
    QList<QPair<int, int>> pairs;
    for (int i = 0; i < start; ++i) pairs.append({i, i});
    const int n = end_a - start, m = end_b - start;
    if (n > 0 && m > 0 && qsizetype(n + 1) * (m + 1) <= kMaxCells) {
        // lcs[i][j]: the longest common run of a[start+i..] and b[start+j..].
        std::vector<int> lcs(size_t(n + 1) * size_t(m + 1), 0);
        const auto at = [m](int i, int j) { return size_t(i) * size_t(m + 1) + size_t(j); };
        for (int i = n - 1; i >= 0; --i)
            for (int j = m - 1; j >= 0; --j)
                lcs[at(i, j)] = a[start + i] == b[start + j] ? lcs[at(i + 1, j + 1)] + 1
                                                             : std::max(lcs[at(i + 1, j)], lcs[at(i, j + 1)]);
        int i = 0, j = 0;
        while (i < n && j < m) {
            if (a[start + i] == b[start + j]) {
                pairs.append({start + i, start + j});
                ++i, ++j;
            } else if (lcs[at(i + 1, j)] >= lcs[at(i, j + 1)]) {
                ++i;
            } else {
                ++j;
            }
        }
    }
    for (int k = 0; k < int(a.size()) - end_a; ++k) pairs.append({end_a + k, end_b + k});
    return pairs;
}

}  // namespace

ComparisonOutcome compare_documents(const QString& path_a, const QString& path_b, const ComparisonOptions& options,
                                    const std::function<bool(int, int)>& progress) {
    ComparisonOutcome outcome;
    std::unique_ptr<PdfiumBridge> a = open_side(path_a, &outcome.error);
    if (!a) return outcome;
    std::unique_ptr<PdfiumBridge> b = open_side(path_b, &outcome.error);
    if (!b) return outcome;
    outcome.ok = true;
    outcome.pages_a = a->page_count();
    outcome.pages_b = b->page_count();
    // Reading every page's text, then looking at each pair the texts matched.
    const int total = outcome.pages_a + outcome.pages_b + qMin(outcome.pages_a, outcome.pages_b);
    int done = 0;
    const auto step = [&] {
        if (!progress || progress(++done, total)) return true;
        outcome.cancelled = true;
        return false;
    };
    // Pages are paired by their text, so a page deleted or inserted shows as such instead of making every
    // later page differ. Without the text compared, pages are paired in order.
    QStringList words_a, words_b;
    for (int page = 0; page < outcome.pages_a; ++page) {
        words_a.append(options.text ? words_of(a->extract_text(page)) : QString());
        if (!step()) return outcome;
    }
    for (int page = 0; page < outcome.pages_b; ++page) {
        words_b.append(options.text ? words_of(b->extract_text(page)) : QString());
        if (!step()) return outcome;
    }
    const QList<QPair<int, int>> matched = matching_pages(words_a, words_b);
    // Between two matched pairs, the pages left over on both sides are the same pages changed, in order;
    // those left over on one side only were deleted or inserted there.
    int next_a = 0, next_b = 0;
    const auto unmatched_until = [&](int until_a, int until_b) {
        while (next_a < until_a && next_b < until_b)
            outcome.differences.append({next_a++, next_b++, PageDifferenceKind::Text});
        while (next_a < until_a) outcome.differences.append({next_a++, -1, PageDifferenceKind::OnlyInFirst});
        while (next_b < until_b) outcome.differences.append({-1, next_b++, PageDifferenceKind::OnlyInSecond});
    };
    for (const auto& [page_a, page_b] : matched) {
        unmatched_until(page_a, page_b);
        const int turned_a = a->page_rotation(page_a), turned_b = b->page_rotation(page_b);
        if (turned_a >= 0 && turned_b >= 0 && turned_a != turned_b) {
            outcome.differences.append({page_a, page_b, PageDifferenceKind::Turned});
        } else if (options.pixels && (a->page_size(page_a) != b->page_size(page_b) ||
                                      !same_pixels(*a, page_a, *b, page_b, options.scale))) {
            outcome.differences.append({page_a, page_b, PageDifferenceKind::Pixels});
        }
        next_a = page_a + 1;
        next_b = page_b + 1;
        if (!step()) return outcome;
    }
    unmatched_until(outcome.pages_a, outcome.pages_b);
    if (progress) progress(total, total);
    return outcome;
}

QString describe(PageDifferenceKind kind) {
    switch (kind) {
        case PageDifferenceKind::Text:
            return tr("Text differs");
        case PageDifferenceKind::Pixels:
            return tr("Same text, the page looks different");
        case PageDifferenceKind::Turned:
            return tr("Same page, turned");
        case PageDifferenceKind::OnlyInFirst:
            return tr("Only in this document");
        case PageDifferenceKind::OnlyInSecond:
            return tr("Only in the other document");
    }
    return {};
}

}  // namespace pelmar
