#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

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

private:
    QJsonObject objects_;
};

}  // namespace pelmar::detail
