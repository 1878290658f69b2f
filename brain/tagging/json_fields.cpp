/*
 * Moves Qt values into and out of JSON objects field by field, forgiving on the way in and sparse
 * on the way out. The readers check the JSON type and answer a missing or mistyped field with a
 * fallback, zero or an empty value instead of failing. The conditional writers leave out empty,
 * invalid or false values, relying on readers to treat a missing field as such. Rectangles and
 * colours have their own converters, which the field functions for them build on.
 */
#include "brain/tagging/json_fields.h"

#include "brain/tagging/block_queries.h"

#include <cmath>
#include <limits>

namespace pelmar::brain::tagging::json_fields {

namespace {

QLatin1String name(const char* key) {
    return QLatin1String(key);
}

// Rule for ints: a JSON number holding a whole value inside the signed 32-bit range.
bool whole_int(const QJsonValue& value, int* out) {
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d)) return false;
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined.
    if (d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
        return false;
    *out = int(d);
    return true;
}

}  // namespace

QJsonArray rect_to_array(const QRectF& rect) {
    // A rectangle that has_area rejects becomes an empty array, which rect_from_array reads back
    // as a null rectangle.
    if (!has_area(rect)) return {};
    return QJsonArray{number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height())};
}

QRectF rect_from_array(const QJsonArray& array) {
    if (array.size() != 4) return QRectF();
    // A null that number wrote for a non-finite coordinate reads back as 0.
    const auto at = [&array](int i) { return array.at(i).isDouble() ? array.at(i).toDouble() : 0.0; };
    return QRectF(at(0), at(1), at(2), at(3));
}

QString color_to_string(const QColor& color) {
    if (!color.isValid()) return QString();
    // Opaque colours take the #rrggbb form; others become four decimal numbers with alpha last,
    // such as 255,0,0,128 for half-transparent red.
    if (color.alpha() == 255) return color.name(QColor::HexRgb);
    return QStringLiteral("%1,%2,%3,%4")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QColor color_from_string(const QString& text) {
    if (text.isEmpty()) return QColor();
    if (text.startsWith(QLatin1Char('#'))) return QColor::fromString(text);
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 4) return QColor();
    int channel[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = parts[i].toInt(&ok, 10);
        // Text that is no number counts as 0, but a number outside 0 to 255 rejects the colour:
        // 10,,30,255 gives green 0, while 300,0,0,255 gives an invalid colour.
        channel[i] = ok ? v : 0;
        if (channel[i] < 0 || channel[i] > 255) return QColor();
    }
    return QColor(channel[0], channel[1], channel[2], channel[3]);
}

// JSON has no NaN or infinity, so these become null, which read_double answers with its fallback.
QJsonValue number(double value) {
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// 12.0 reads as 12, while 12.5, 3000000000 and the string "12" give the fallback.
int read_int(const QJsonObject& object, const char* key, int fallback) {
    int value = fallback;
    return whole_int(object.value(name(key)), &value) ? value : fallback;
}

// More lenient than read_int: true counts as 1 and a decimal string is parsed.
qint64 read_int64(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(name(key));
    if (value.isBool()) return value.toBool() ? 1 : 0;
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().toLongLong(&ok, 10);
        return ok ? parsed : 0;
    }
    if (!value.isDouble()) return 0;
    // Integers keep every digit; other numbers are rounded, and what lies outside 64 bits reads as 0.
    constexpr qint64 kNotWhole = std::numeric_limits<qint64>::min();
    // Going through a double would lose digits above 2^53, such as the last one of
    // 9007199254740993. The default value marks a number that toInteger cannot give exactly.
    const qint64 exact = value.toInteger(kNotWhole);
    if (exact != kNotWhole) return exact;
    // 2.5 becomes 3 and -2.5 becomes -3. The limits lie just inside the signed 64-bit range, about
    // 9.223e18, so the cast cannot overflow.
    const double d = std::round(value.toDouble());
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return 0;
    return qint64(d);
}

double read_double(const QJsonObject& object, const char* key, double fallback) {
    const QJsonValue value = object.value(name(key));
    return value.isDouble() ? value.toDouble() : fallback;
}

// Numbers are not taken as flags: 1 gives the fallback.
bool read_bool(const QJsonObject& object, const char* key, bool fallback) {
    const QJsonValue value = object.value(name(key));
    return value.isBool() ? value.toBool() : fallback;
}

QString read_text(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(name(key));
    return value.isString() ? value.toString() : QString();
}

QJsonObject read_object(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(name(key));
    return value.isObject() ? value.toObject() : QJsonObject();
}

QJsonArray read_array(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(name(key));
    return value.isArray() ? value.toArray() : QJsonArray();
}

// An unusable element becomes 0 instead of being skipped, so the others keep their positions: [1,
// "x", 2.5, 4] gives 1, 0, 0, 4.
QList<int> read_ints(const QJsonObject& object, const char* key) {
    const QJsonArray array = read_array(object, key);
    QList<int> values;
    values.reserve(array.size());
    for (const QJsonValue& element : array) {
        int v = 0;
        values.append(whole_int(element, &v) ? v : 0);
    }
    return values;
}

// Elements that are not strings become empty strings, again to keep the positions.
QStringList read_texts(const QJsonObject& object, const char* key) {
    const QJsonArray array = read_array(object, key);
    QStringList values;
    values.reserve(array.size());
    for (const QJsonValue& element : array)
        values.append(element.isString() ? element.toString() : QString());
    return values;
}

QRectF read_rect(const QJsonObject& object, const char* key) {
    return rect_from_array(read_array(object, key));
}

QColor read_color(const QJsonObject& object, const char* key) {
    return color_from_string(read_text(object, key));
}

// Like the other conditional writers, this leaves an existing field alone when there is nothing to
// write, so a reused object keeps its old value.
void write_text_if_set(QJsonObject& object, const char* key, const QString& text) {
    if (!text.isEmpty()) object.insert(name(key), text);
}

void write_ints_if_set(QJsonObject& object, const char* key, const QList<int>& values) {
    if (values.isEmpty()) return;
    QJsonArray array;
    for (int v : values) array.append(v);
    object.insert(name(key), array);
}

void write_texts_if_set(QJsonObject& object, const char* key, const QStringList& values) {
    if (!values.isEmpty()) object.insert(name(key), QJsonArray::fromStringList(values));
}

void write_color_if_valid(QJsonObject& object, const char* key, const QColor& color) {
    if (color.isValid()) object.insert(name(key), color_to_string(color));
}

void write_flag_if_true(QJsonObject& object, const char* key, bool flag) {
    if (flag) object.insert(name(key), true);
}

// Rounds to hundredths, so 12.346 becomes 12.35; non-finite values and magnitudes from 1e9 up come
// back unchanged.
double rounded_points(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 1e9) return value;
    const double rounded = std::round(value * 100.0) / 100.0;
    // A small value that would round to 0 is kept as it is: 0.004 stays 0.004, so a nonzero extent
    // does not vanish.
    return rounded == 0.0 && value != 0.0 ? value : rounded;
}

}  // namespace pelmar::brain::tagging::json_fields
