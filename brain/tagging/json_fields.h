#pragma once

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

// Typed reads and writes of single keys of the block JSON form. A reader returns `fallback` when the key is
// missing or holds another JSON type, never failing; the writers apply the form's omission rules.
namespace pelmar::brain::tagging::json_fields {

QJsonArray rect_to_array(const QRectF& rect);
QRectF rect_from_array(const QJsonArray& array);
QString color_to_string(const QColor& color);
QColor color_from_string(const QString& text);

// A finite double as a number, anything else as null.
QJsonValue number(double value);

int read_int(const QJsonObject& object, const char* key, int fallback);
qint64 read_int64(const QJsonObject& object, const char* key);
double read_double(const QJsonObject& object, const char* key, double fallback);
bool read_bool(const QJsonObject& object, const char* key, bool fallback);
QString read_text(const QJsonObject& object, const char* key);
QJsonObject read_object(const QJsonObject& object, const char* key);
QJsonArray read_array(const QJsonObject& object, const char* key);
QList<int> read_ints(const QJsonObject& object, const char* key);
QStringList read_texts(const QJsonObject& object, const char* key);
QRectF read_rect(const QJsonObject& object, const char* key);
QColor read_color(const QJsonObject& object, const char* key);

void write_text_if_set(QJsonObject& object, const char* key, const QString& text);
void write_ints_if_set(QJsonObject& object, const char* key, const QList<int>& values);
void write_texts_if_set(QJsonObject& object, const char* key, const QStringList& values);
void write_color_if_valid(QJsonObject& object, const char* key, const QColor& color);
void write_flag_if_true(QJsonObject& object, const char* key, bool flag);

// A position or length on the page in points, to 1/100 pt: finer than any text extraction is accurate and
// far below the smallest distance the detection layers tell apart, while the shortest text of the full
// double often takes 17 digits. A non-zero value stays non-zero (a tiny box keeps its area) and values
// beyond 1e9 or not finite are kept as they are.
double rounded_points(double value);

}  // namespace pelmar::brain::tagging::json_fields
