#include "bridge/detail/photo_page.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSemaphore>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bridge/detail/engine_util.h"
#include "bridge/detail/pdf_names.h"

namespace pelmar::detail {

namespace {

// Whether the image object's stored bytes are one JPEG file: a single DCTDecode filter.
bool single_jpeg(FPDF_PAGEOBJECT object) {
    if (FPDFImageObj_GetImageFilterCount(object) != 1) return false;
    char name[32] = {};
    const unsigned long bytes = FPDFImageObj_GetImageFilter(object, 0, name, sizeof(name));
    return bytes > 0 && bytes <= sizeof(name) && qstrcmp(name, "DCTDecode") == 0;
}

// The number of colour components in the JPEG's frame header; 0 when none is found.
int jpeg_components(const QByteArray& jpeg) {
    const auto* b = reinterpret_cast<const uchar*>(jpeg.constData());
    const qsizetype n = jpeg.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return 0;
    qsizetype at = 2;
    while (at + 4 <= n) {
        if (b[at] != 0xFF) return 0;
        const uchar marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const int length = (b[at + 2] << 8) | b[at + 3];
        // Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return at + 9 < n ? b[at + 9] : 0;
        if (marker == 0xDA || length < 2) return 0;  // scan data before any frame header
        at += 2 + length;
    }
    return 0;
}

bool clipped(FPDF_PAGEOBJECT object) {
    FPDF_CLIPPATH clip = FPDFPageObj_GetClipPath(object);
    return clip && FPDFClipPath_CountPaths(clip) > 0;
}

// Whether the object is drawn inside an optional-content section (`/OC /name BDC`): a layer switched off
// hides it, and only the engine knows which layers are on. A tag that cannot be read counts as one.
bool in_optional_content(FPDF_PAGEOBJECT object) {
    const int marks = FPDFPageObj_CountMarks(object);
    for (int i = 0; i < marks; ++i) {
        FPDF_PAGEOBJECTMARK mark = FPDFPageObj_GetMark(object, static_cast<unsigned long>(i));
        FPDF_WCHAR name[4] = {};
        unsigned long bytes = 0;
        if (!mark || !FPDFPageObjMark_GetName(mark, name, sizeof(name), &bytes)) return true;
        // "OC" and its terminator; a longer tag is not copied into the buffer.
        if (bytes == 3 * sizeof(FPDF_WCHAR) && name[0] == 'O' && name[1] == 'C') return true;
    }
    return false;
}

}  // namespace

std::optional<PhotoPage> PhotoPage::read(FPDF_PAGE page, float scale, const QRect& region) {
    if (!page || scale <= 0 || FPDFPage_GetAnnotCount(page) > 0) return std::nullopt;
    const int count = FPDFPage_CountObjects(page);
    // The pictures come first in the page's drawing order; only text and lines may follow them (a caption, a
    // scan's hidden text), drawn over them as they are.
    int pictures = 0;
    while (pictures < count && FPDFPageObj_GetType(FPDFPage_GetObject(page, pictures)) == FPDF_PAGEOBJ_IMAGE)
        ++pictures;
    if (pictures < 1 || pictures > kMostPictures) return std::nullopt;
    QRectF over_bounds;  // page space
    for (int i = pictures; i < count; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        const int type = object ? FPDFPageObj_GetType(object) : FPDF_PAGEOBJ_UNKNOWN;
        if ((type != FPDF_PAGEOBJ_TEXT && type != FPDF_PAGEOBJ_PATH) || FPDFPageObj_HasTransparency(object))
            return std::nullopt;
        float left = 0, bottom = 0, right = 0, top = 0;
        if (!FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top)) return std::nullopt;
        over_bounds |= QRectF(QPointF(left, bottom), QPointF(right, top)).normalized();
    }
    PhotoPage out;
    const QRect whole(0, 0, int(FPDF_GetPageWidthF(page) * scale), int(FPDF_GetPageHeightF(page) * scale));
    const QRect part = region.isEmpty() ? whole : region & whole;
    if (part.isEmpty()) return std::nullopt;
    out.size_ = part.size();
    // Placed as the engine places the page for a region: the region's corner at the image's origin.
    out.page_to_device_ = page_to_device(page, -part.x(), -part.y(), whole.width(), whole.height());
    const QRectF drawn_area(QPointF(0, 0), QSizeF(out.size_));
    for (int i = 0; i < pictures; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        if (!object) return std::nullopt;
        if (FPDFPageObj_HasTransparency(object) || clipped(object) || in_optional_content(object) ||
            !single_jpeg(object))
            return std::nullopt;
        FPDF_IMAGEOBJ_METADATA metadata{};
        if (!FPDFImageObj_GetImageMetadata(object, page, &metadata)) return std::nullopt;
        if (metadata.colorspace != FPDF_COLORSPACE_DEVICEGRAY && metadata.colorspace != FPDF_COLORSPACE_DEVICERGB)
            return std::nullopt;
        FS_MATRIX m{};
        if (!FPDFPageObj_GetMatrix(object, &m)) return std::nullopt;
        Picture picture;
        picture.pixels = QSize(int(metadata.width), int(metadata.height));
        picture.gray = metadata.colorspace == FPDF_COLORSPACE_DEVICEGRAY;
        picture.to_page = QTransform(m.a, m.b, m.c, m.d, m.e, m.f);
        const unsigned long bytes = FPDFImageObj_GetImageDataRaw(object, nullptr, 0);
        if (picture.pixels.isEmpty() || bytes == 0 || bytes > (1ul << 30)) return std::nullopt;
        picture.jpeg.resize(qsizetype(bytes));
        if (FPDFImageObj_GetImageDataRaw(object, picture.jpeg.data(), bytes) != bytes) return std::nullopt;
        // A JPEG whose channels are not the ones its colour space names (CMYK bytes under DeviceRGB) is the
        // engine's to draw.
        if (jpeg_components(picture.jpeg) != (picture.gray ? 1 : 3)) return std::nullopt;
        // Its header, read here, says what draw() finds: a file Qt cannot read is the engine's to draw.
        QBuffer buffer(&picture.jpeg);
        buffer.open(QIODevice::ReadOnly);
        if (QImageReader(&buffer, "jpeg").size() != picture.pixels) return std::nullopt;
        // A picture wholly outside the region costs no decoding.
        if (!(picture.to_page * out.page_to_device_).mapRect(QRectF(0, 0, 1, 1)).intersects(drawn_area))
            continue;
        out.pictures_.append(std::move(picture));
    }
    if (pictures < count) {
        // Only where the text and lines lie, and a few pixels for their smoothed edges.
        constexpr int kEdge = 3;
        out.over_at_ =
            out.page_to_device_.mapRect(over_bounds).toAlignedRect().adjusted(-kEdge, -kEdge, kEdge, kEdge) &
            QRect(QPoint(0, 0), out.size_);
        if (!out.over_at_.isEmpty() && !draw_over_pictures(page, pictures, whole, part, out))
            return std::nullopt;
    }
    return out;
}

bool PhotoPage::draw_over_pictures(FPDF_PAGE page, int pictures, const QRect& whole, const QRect& part,
                                   PhotoPage& out) {
    QImage over(out.over_at_.size(), QImage::Format_ARGB32);
    if (over.isNull()) return false;
    over.fill(Qt::transparent);
    FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(over.width(), over.height(), FPDFBitmap_BGRA, over.bits(),
                                             int(over.bytesPerLine()));
    if (!bitmap) return false;
    // Taken off this loaded page only (the document is not changed): the engine draws the rest alone, with
    // no picture to decode. The objects were read from the page a moment ago, so the engine gives each up.
    for (int i = pictures - 1; i >= 0; --i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        if (!object || !FPDFPage_RemoveObject(page, object)) {
            FPDFBitmap_Destroy(bitmap);
            return false;
        }
        FPDFPageObj_Destroy(object);
    }
    const QPoint at = part.topLeft() + out.over_at_.topLeft();
    FPDF_RenderPageBitmap(bitmap, page, -at.x(), -at.y(), whole.width(), whole.height(), 0, 0);
    FPDFBitmap_Destroy(bitmap);
    out.over_ = std::move(over);
    return true;
}

QImage PhotoPage::draw(const std::function<bool()>& give_up) const {
    QImage image(size_, QImage::Format_RGB32);
    if (image.isNull()) return {};
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Picture& picture : pictures_) {
        if (give_up && give_up()) return {};
        // The image's pixels (row 0 at the top) to the unit square (y up), then to the page and its pixels.
        const QTransform pixels_to_device =
            QTransform(1.0 / picture.pixels.width(), 0, 0, -1.0 / picture.pixels.height(), 0, 1) *
            picture.to_page * page_to_device_;
        const QImage decoded = decode(picture, pixels_to_device);
        if (decoded.isNull()) return {};
        const auto to_device = [&picture, &pixels_to_device](const QImage& pixels) {
            return QTransform::fromScale(double(picture.pixels.width()) / pixels.width(),
                                         double(picture.pixels.height()) / pixels.height()) *
                   pixels_to_device;
        };
        if (draw_upright(painter, decoded, to_device(decoded))) continue;
        const QImage pixels = shrunk_for_transform(decoded, picture, pixels_to_device);
        painter.setTransform(to_device(pixels));
        painter.drawImage(QPointF(0, 0), pixels);
    }
    if (!over_.isNull()) {
        painter.resetTransform();
        painter.drawImage(over_at_.topLeft(), over_);
    }
    return image;
}

bool PhotoPage::draw_upright(QPainter& painter, const QImage& pixels, const QTransform& to_device) {
    if (!to_device.isAffine() || to_device.m12() != 0 || to_device.m21() != 0) return false;
    const QRectF placed = to_device.mapRect(QRectF(QPointF(0, 0), QSizeF(pixels.size())));
    // Whole device pixels, each edge to its nearest, as the engine places an upright picture.
    const QRect target(QPoint(qRound(placed.left()), qRound(placed.top())),
                       QPoint(qRound(placed.right()) - 1, qRound(placed.bottom()) - 1));
    // A picture reaching far past what is drawn (a tile of a page at a high zoom) would be scaled whole for a
    // corner of it: the transformed draw computes only the pixels drawn.
    const QPaintDevice* device = painter.device();
    const qint64 drawn = device ? qint64(device->width()) * device->height() : 0;
    if (target.isEmpty() || qint64(target.width()) * target.height() > 2 * std::max<qint64>(drawn, 1))
        return false;
    // Averaged to its size once, then copied: a transformed draw samples each device pixel from four picture
    // pixels, three to five times slower and, shrinking, coarser.
    QImage shown = pixels.mirrored(to_device.m11() < 0, to_device.m22() < 0);
    if (shown.size() != target.size())
        shown = shown.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.resetTransform();
    painter.drawImage(target.topLeft(), shown);
    return true;
}

QImage PhotoPage::decode(const Picture& picture, const QTransform& pixels_to_device) {
    // Device pixels per image pixel along the picture's own two sides (whatever the page's rotation).
    const double across = std::hypot(pixels_to_device.m11(), pixels_to_device.m12());
    const double down = std::hypot(pixels_to_device.m21(), pixels_to_device.m22());
    int reduction = 1;
    while (reduction < 8 && across * reduction * 2 <= 1 && down * reduction * 2 <= 1) reduction *= 2;
    QImage pixels = DecodedPictures::shared().find(picture.jpeg, reduction);
    if (pixels.isNull()) {
        // Shared by every page drawn this way, view and thumbnails alike, so memory stays bounded however
        // many threads draw.
        static QSemaphore decodes(kMostDecodes);
        decodes.acquire();
        const QSemaphoreReleaser decoding(decodes);
        QBuffer buffer;
        buffer.setData(picture.jpeg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        if (reader.size() != picture.pixels) return {};
        // The decoder's accurate transform and smooth chroma upsampling, as the engine's decoder uses.
        reader.setQuality(100);
        // Qt picks the decoder's reduction from the whole ratio of the sizes, so the size asked for is rounded
        // down; what the decoder gives is then at most a pixel larger, and brought to it.
        if (reduction > 1)
            reader.setScaledSize(QSize(std::max(1, picture.pixels.width() / reduction),
                                       std::max(1, picture.pixels.height() / reduction)));
        pixels = reader.read();
        if (pixels.isNull()) return {};
        DecodedPictures::shared().keep(picture.jpeg, reduction, pixels);
    }
    return pixels;
}

QImage PhotoPage::shrunk_for_transform(const QImage& pixels, const Picture& picture,
                                       const QTransform& pixels_to_device) {
    const double across = std::hypot(pixels_to_device.m11(), pixels_to_device.m12());
    const double down = std::hypot(pixels_to_device.m21(), pixels_to_device.m22());
    // Still over twice the size it shows (shrunk beyond the decoder's 1/8, or a larger decode kept): averaged
    // down to that size first, where the transformed draw would pick single pixels.
    const QSize shown(std::max(1, int(std::ceil(picture.pixels.width() * across))),
                      std::max(1, int(std::ceil(picture.pixels.height() * down))));
    if (pixels.width() <= 2 * shown.width() && pixels.height() <= 2 * shown.height()) return pixels;
    return pixels.scaled(pixels.size().boundedTo(shown), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

DecodedPictures& DecodedPictures::shared() {
    static DecodedPictures pictures;
    return pictures;
}

std::pair<size_t, size_t> DecodedPictures::hashes(const QByteArray& jpeg) {
    // Two seeds: a single 64-bit hash could, however rarely, hand one picture another's pixels.
    return {qHash(jpeg, 0x9e3779b97f4a7c15ull), qHash(jpeg, 0x2545f4914f6cdd1dull)};
}

QImage DecodedPictures::find(const QByteArray& jpeg, int reduction) {
    const auto [hash, check] = hashes(jpeg);
    QMutexLocker lock(&mutex_);
    Entry* best = nullptr;
    for (Entry& entry : entries_) {
        if (entry.hash != hash || entry.check != check || entry.length != jpeg.size() ||
            entry.reduction > reduction)
            continue;
        if (!best || entry.reduction > best->reduction) best = &entry;
    }
    if (!best) return {};
    best->last_used = ++clock_;
    return best->pixels;
}

void DecodedPictures::keep(const QByteArray& jpeg, int reduction, const QImage& pixels) {
    const auto [hash, check] = hashes(jpeg);
    const qint64 bytes = pixels.sizeInBytes();
    QMutexLocker lock(&mutex_);
    ++decodes_;
    if (bytes > kByteBudget) return;
    for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
        const Entry& entry = entries_.at(i);
        if (entry.hash != hash || entry.check != check || entry.length != jpeg.size()) continue;
        if (entry.reduction <= reduction) return;
        // A more reduced decode of the same picture is of no more use once this one is kept.
        bytes_ -= entry.bytes;
        entries_.removeAt(i);
    }
    while (!entries_.isEmpty() && bytes_ + bytes > kByteBudget) {
        const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.last_used < b.last_used;
        });
        bytes_ -= oldest->bytes;
        entries_.erase(oldest);
    }
    entries_.append({hash, check, jpeg.size(), reduction, pixels, bytes, ++clock_});
    bytes_ += bytes;
}

void DecodedPictures::clear() {
    QList<Entry> gone;
    {
        QMutexLocker lock(&mutex_);
        gone.swap(entries_);
        bytes_ = 0;
    }
}

qint64 DecodedPictures::bytes() const {
    QMutexLocker lock(&mutex_);
    return bytes_;
}

quint64 DecodedPictures::decodes() const {
    QMutexLocker lock(&mutex_);
    return decodes_;
}

bool PhotoFiles::may_mask_images(const QByteArray& pdf) {
    return any_name(pdf, kLongestMaskKey, masks_pictures);
}

bool PhotoFiles::masks_pictures(std::string_view name, std::string_view after) {
    static constexpr struct {
        const char* key;
        qsizetype length;
    } kKeys[] = {{"/SMask", 6}, {"/Mask", 5}, {"/Decode", 7}, {"/OC", 3}};
    static_assert(
        std::ranges::all_of(kKeys, [](const auto& k) { return size_t(k.length) <= kLongestMaskKey + 1; }));
    for (const auto& k : kKeys) {
        if (name != std::string_view(k.key + 1, size_t(k.length - 1))) continue;
        // A graphics state's "/SMask /None" switches masking off: no picture of its own is masked.
        return k.length != 6 || !name_follows(after, "None");
    }
    return false;
}

}  // namespace pelmar::detail
