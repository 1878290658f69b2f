// Use qpdf's std::shared_ptr interface only.
#define POINTERHOLDER_TRANSITION 4

#include "handlers/document_snapshot.h"

#include <QFile>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <vector>

#include "app/logging/log_categories.h"
#include "bridge/ipdf_bridge.h"

namespace pelmar {

struct DocumentSnapshot::Impl {
    QPDF pdf;
    std::vector<QPDFPageObjectHelper> pages;
};

namespace {

// Reads a PDF file with qpdf, inherited page attributes pushed down to the pages; null when it cannot be
// read.
std::unique_ptr<DocumentSnapshot::Impl> load(const QString& path);

// The page's rotation in degrees (0, 90, 180, 270); -1 when it cannot be read.
int rotation_of(QPDFPageObjectHelper& page) {
    try {
        QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
        long long degrees = rotate.isInteger() ? rotate.getIntValue() : 0;
        degrees %= 360;
        if (degrees < 0) {
            degrees += 360;
        }
        return int(degrees) / 90 * 90;
    } catch (const std::exception& e) {
        qCWarning(handler_log()) << "[DocumentSnapshot] rotation unreadable:" << e.what();
        return -1;
    }
}

}  // namespace

DocumentSnapshot::DocumentSnapshot(IPdfBridge& bridge) {
    if (!dir_.isValid() || !bridge.is_open()) {
        return;
    }
    const QString path = dir_.filePath(QStringLiteral("document.pdf"));
    if (!bridge.save(path)) {
        qCWarning(handler_log()) << "[DocumentSnapshot] save failed";
        return;
    }
    impl_ = load(path);
}

int DocumentSnapshot::present_rotation(IPdfBridge& bridge, int page) {
    // A copy of the one page is far cheaper than saving a long document, but the bridge refuses to write very
    // small pages that way; those are read from a whole snapshot.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.pdf"));
    if (dir.isValid() && bridge.extract_pages(path, page, page)) {
        if (auto single = load(path); single && single->pages.size() == 1) {
            const int degrees = rotation_of(single->pages.front());
            if (degrees >= 0) {
                return degrees;
            }
        }
    }
    return DocumentSnapshot(bridge).page_rotation(page);
}

namespace {

std::unique_ptr<DocumentSnapshot::Impl> load(const QString& path) {
    try {
        auto impl = std::make_unique<DocumentSnapshot::Impl>();
        impl->pdf.setSuppressWarnings(true);
        const QByteArray file_name = QFile::encodeName(path);
        impl->pdf.processFile(file_name.constData());
        // Page copies must carry what they inherit from the page tree (rotation, boxes, resources).
        impl->pdf.pushInheritedAttributesToPage();
        impl->pages = QPDFPageDocumentHelper(impl->pdf).getAllPages();
        return impl;
    } catch (const std::exception& e) {
        qCWarning(handler_log()) << "[DocumentSnapshot] cannot read the saved document:" << e.what();
        return nullptr;
    }
}

}  // namespace

DocumentSnapshot::~DocumentSnapshot() = default;

bool DocumentSnapshot::ok() const {
    return impl_ != nullptr;
}

int DocumentSnapshot::page_rotation(int page) const {
    if (!impl_ || page < 0 || page >= int(impl_->pages.size())) {
        return -1;
    }
    return rotation_of(impl_->pages[size_t(page)]);
}

QString DocumentSnapshot::write_single_page(int page) const {
    if (!impl_ || page < 0 || page >= int(impl_->pages.size())) {
        return {};
    }
    const QString path = dir_.filePath(QStringLiteral("page-%1.pdf").arg(page + 1));
    try {
        QPDF single;
        single.emptyPDF();
        // Adding a page of another document copies it with everything it refers to.
        QPDFPageDocumentHelper(single).addPage(impl_->pages[size_t(page)], false);
        // QPDFWriter keeps the file-name pointer until write(): the bytes must outlive the writer.
        const QByteArray file_name = QFile::encodeName(path);
        QPDFWriter writer(single, file_name.constData());
        writer.write();
        return path;
    } catch (const std::exception& e) {
        qCWarning(handler_log()) << "[DocumentSnapshot] page copy failed:" << e.what();
        QFile::remove(path);
        return {};
    }
}

}  // namespace pelmar
