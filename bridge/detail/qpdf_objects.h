#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRectF>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace pelmar::detail {

// The objects of the qpdf program's JSON of a file (version 2): "obj:N G R" to {"value": ...} or {"stream":
// {"dict": ...}}. Pure reading, any thread.
class JsonObjects {
public:
    explicit JsonObjects(QJsonObject objects) : objects_(std::move(objects)) {}
    // `value` itself, or the object it refers to ("N G R"); for a stream, its dictionary.
    QJsonValue resolved(const QJsonValue& value) const {
        static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
        if (!value.isString() || !reference.match(value.toString()).hasMatch()) return value;
        const QJsonObject entry = objects_.value(QStringLiteral("obj:") + value.toString()).toObject();
        if (entry.contains(QStringLiteral("stream")))
            return entry.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict"));
        return entry.value(QStringLiteral("value"));
    }
    QJsonValue key(const QJsonObject& dict, const char* name) const {
        return resolved(dict.value(QLatin1String(name)));
    }
    // A rectangle (/Rect, /BBox), its corners in either order, each number possibly by reference; nothing
    // when it is not four numbers.
    std::optional<QRectF> rect(const QJsonValue& value) const {
        const QJsonArray array = resolved(value).toArray();
        if (array.size() != 4) return std::nullopt;
        double v[4];
        for (int i = 0; i < 4; ++i) {
            const QJsonValue item = resolved(array.at(i));
            if (!item.isDouble()) return std::nullopt;
            v[i] = item.toDouble();
        }
        return QRectF(QPointF(std::min(v[0], v[2]), std::min(v[1], v[3])),
                      QPointF(std::max(v[0], v[2]), std::max(v[1], v[3])));
    }

private:
    QJsonObject objects_;
};

}  // namespace pelmar::detail
