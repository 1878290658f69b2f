#pragma once

#include <QImage>
#include <QVector>
#include <QtGlobal>

// 4-connected region growing over a page image, shared by the crop-mark and markup detectors.
namespace pelmar::detail {

// One grown region: its bounding box in pixels (inclusive), pixel count and colour sums.
struct PixelRegion {
    int min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    qint64 count = 0;
    qint64 red = 0, green = 0, blue = 0;

    int width() const { return max_x - min_x + 1; }
    int height() const { return max_y - min_y + 1; }
};

// Luminance of an 8-bit colour: (11 R + 16 G + 5 B) >> 5, 0 .. 255.
inline int luminance(int r, int g, int b) { return (11 * r + 16 * g + 5 * b) >> 5; }

// Scans `image` row by row; every unvisited pixel for which `qualifies(r, g, b)` holds starts a region that grows
// over 4-connected qualifying pixels (first in, first out; neighbours right, left, down, up). `on_region` gets
// each finished region, in the scan order of its first pixel. Every pixel is visited once; one byte per pixel.
template <typename Qualifies, typename OnRegion>
void grow_regions(const QImage& source, Qualifies&& qualifies, OnRegion&& on_region) {
    if (source.isNull()) return;
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width(), height = image.height();
    QVector<quint8> visited(qsizetype(width) * height, 0);
    QVector<int> queue;
    auto pixel = [&image](int x, int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]; };
    auto passes = [&](int x, int y) {
        const QRgb p = pixel(x, y);
        return qualifies(qRed(p), qGreen(p), qBlue(p));
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const qsizetype seed = qsizetype(y) * width + x;
            if (visited[seed]) continue;
            visited[seed] = 1;
            if (!passes(x, y)) continue;
            PixelRegion region{x, y, x, y};
            queue.clear();
            queue.append(int(seed));
            for (qsizetype head = 0; head < queue.size(); ++head) {
                const int px = queue[head] % width, py = queue[head] / width;
                const QRgb p = pixel(px, py);
                ++region.count;
                region.red += qRed(p), region.green += qGreen(p), region.blue += qBlue(p);
                region.min_x = std::min(region.min_x, px), region.max_x = std::max(region.max_x, px);
                region.min_y = std::min(region.min_y, py), region.max_y = std::max(region.max_y, py);
                const int nx[] = {px + 1, px - 1, px, px}, ny[] = {py, py, py + 1, py - 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= width || ny[k] >= height) continue;
                    const qsizetype n = qsizetype(ny[k]) * width + nx[k];
                    if (visited[n]) continue;
                    visited[n] = 1;
                    if (passes(nx[k], ny[k])) queue.append(int(n));
                }
            }
            on_region(region);
        }
    }
}

}  // namespace pelmar::detail
