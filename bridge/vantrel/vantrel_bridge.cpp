#include "bridge/vantrel/vantrel_bridge.h"

#include <QByteArray>
#include <QFileInfo>

#include "vantrel_ffi.h"

namespace pelmar::bridges {

namespace {

constexpr double kMinimumSide = 1.0;  // points

}  // namespace

bool VantrelBridge::is_available() const
{
    return true;
}

bool VantrelBridge::crop_page(const QString& input, const QString& output, const QRectF& box) const
{
    if (input.isEmpty() || output.isEmpty() || !QFileInfo::exists(input))
        return false;
    // Written so that NaN fails too.
    if (!(box.width() >= kMinimumSide) || !(box.height() >= kMinimumSide))
        return false;

    const QByteArray in = input.toUtf8();
    const QByteArray out = output.toUtf8();
    // The library takes two corners: the top-left one first, then the bottom-right one.
    const int32_t status = vantrel_crop_bbox(in.constData(), out.constData(), box.x(), box.y() + box.height(),
                                             box.x() + box.width(), box.y());
    return status == 0;
}

}  // namespace pelmar::bridges
