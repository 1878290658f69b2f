#include "tools/compare/document_comparison.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>

#include <memory>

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

bool same_pixels(PdfiumBridge& a, PdfiumBridge& b, int page, float scale) {
    const QImage image_a = a.render_page(page, scale).convertToFormat(QImage::Format_RGB32);
    const QImage image_b = b.render_page(page, scale).convertToFormat(QImage::Format_RGB32);
    return image_a.size() == image_b.size() && image_a == image_b;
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
    const int common = qMin(outcome.pages_a, outcome.pages_b);
    const int total = qMax(outcome.pages_a, outcome.pages_b);
    for (int page = 0; page < common; ++page) {
        const bool text_same = !options.text || a->extract_text(page) == b->extract_text(page);
        if (!text_same) {
            outcome.differences.append({page, page, PageDifferenceKind::Text});
        } else if (options.pixels && (a->page_size(page) != b->page_size(page) ||
                                      !same_pixels(*a, *b, page, options.scale))) {
            outcome.differences.append({page, page, PageDifferenceKind::Pixels});
        }
        if (progress && !progress(page + 1, total)) {
            outcome.cancelled = true;
            return outcome;
        }
    }
    for (int page = common; page < outcome.pages_a; ++page) {
        outcome.differences.append({page, -1, PageDifferenceKind::OnlyInFirst});
    }
    for (int page = common; page < outcome.pages_b; ++page) {
        outcome.differences.append({-1, page, PageDifferenceKind::OnlyInSecond});
    }
    if (progress) progress(total, total);
    return outcome;
}

QString describe(PageDifferenceKind kind) {
    switch (kind) {
        case PageDifferenceKind::Text:
            return tr("Text differs");
        case PageDifferenceKind::Pixels:
            return tr("Same text, the page looks different");
        case PageDifferenceKind::OnlyInFirst:
            return tr("Only in this document");
        case PageDifferenceKind::OnlyInSecond:
            return tr("Only in the other document");
    }
    return {};
}

}  // namespace pelmar
