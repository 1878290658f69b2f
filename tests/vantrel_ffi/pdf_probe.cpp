/*
 * Turns page descriptions into PDF bytes and examines or edits such bytes through QPDF. Fixtures
 * pass through a temporary file, while everything else works in memory. The functions that read a
 * PDF share one helper that parses the caller's bytes, and QPDF reports unreadable input by
 * throwing, which is not caught here. Edited files are written out anew, so their bytes differ
 * from the input beyond the changed key.
 */
#include "pdf_probe.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/Buffer.hh>

#include <cmath>
#include <functional>

namespace pelmar::test::vantrel {

using pelmar::vantrel::BoundingBox;

std::string pdf_bytes(const QList<PageSpec>& pages)
{
    // The directory and the file in it are deleted on return, so the content has to be read into
    // memory first.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fixture.pdf"));
    QString error;
    if (!make_pdf(path, pages, &error)) {
        qWarning("fixture failed: %s", qPrintable(error));
        return {};
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    // The explicit length keeps zero bytes, which binary PDF streams may contain.
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

PageSpec page_with_rect(const QRectF& rect, int rotate, QColor color)
{
    PageSpec page;
    page.rects.append(FilledRect{rect, color});
    page.rotate = rotate;
    return page;
}

namespace {

std::unique_ptr<QPDF> open(const std::string& bytes)
{
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    // QPDF reads from this buffer without copying it, so `bytes` must outlive the returned object.
    pdf->processMemoryFile("probe", bytes.data(), bytes.size());
    return pdf;
}

}  // namespace

QList<std::optional<BoundingBox>> crop_boxes(const std::string& bytes)
{
    QList<std::optional<BoundingBox>> out;
    auto pdf = open(bytes);
    for (QPDFObjectHandle page : pdf->getAllPages()) {
        QPDFObjectHandle box = page.getKey("/CropBox");
        if (!box.isArray() || box.getArrayNItems() != 4) {
            out.append(std::nullopt);
            continue;
        }
        // The numbers keep their stored order, so a box written top edge first comes back with y0
        // greater than y1.
        out.append(BoundingBox{box.getArrayItem(0).getNumericValue(), box.getArrayItem(1).getNumericValue(),
                               box.getArrayItem(2).getNumericValue(), box.getArrayItem(3).getNumericValue()});
    }
    return out;
}

int page_count(const std::string& bytes)
{
    return static_cast<int>(open(bytes)->getAllPages().size());
}

std::string with_page_key(const std::string& bytes, const std::string& key,
                          const std::function<std::string(int)>& value_for_page)
{
    auto pdf = open(bytes);
    int index = 0;
    for (QPDFObjectHandle page : pdf->getAllPages()) {
        // The index advances for skipped pages too, so it stays the page's position in the
        // document.
        const std::string value = value_for_page(index++);
        if (value.empty())
            continue;
        if (value == "null")
            page.removeKey(key);
        else
            page.replaceKey(key, QPDFObjectHandle::parse(value));
    }
    QPDFWriter writer(*pdf);
    writer.setOutputMemory();
    writer.write();
    // getBuffer hands over ownership and may be called only after write() has finished.
    std::unique_ptr<Buffer> buffer(writer.getBuffer());
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

bool near(const BoundingBox& a, const BoundingBox& b, double tolerance)
{
    // The limit itself counts as near, and a NaN coordinate makes the result false.
    return std::fabs(a.x0 - b.x0) <= tolerance && std::fabs(a.y0 - b.y0) <= tolerance &&
           std::fabs(a.x1 - b.x1) <= tolerance && std::fabs(a.y1 - b.y1) <= tolerance;
}

QString describe(const BoundingBox& box)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(box.x0).arg(box.y0).arg(box.x1).arg(box.y1);
}

}  // namespace pelmar::test::vantrel
