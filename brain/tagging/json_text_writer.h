#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

// Writes compact JSON text straight into a byte array, for forms written in bulk (the structure cache holds
// tens of thousands of records): building a QJsonObject per record and serializing it costs several times
// more. Numbers and texts are written as QJsonDocument::toJson writes them (shortest exact form of a double);
// members stay in the order written. Member names are written as given (plain ASCII names only); texts
// are escaped and encoded as UTF-8; a non-finite number is written as null. The caller pairs every begin
// with its end. One object per text; not thread-safe, cheap to make.
namespace pelmar::brain::tagging {

class JsonTextWriter {
public:
    explicit JsonTextWriter(QByteArray* out) : out_(out) {}

    void begin_object();
    void end_object();
    // A member holding an object; when nothing is written into it, the member is taken out again.
    void begin_object_member(const char* name);
    void end_object_member();
    void begin_array_member(const char* name);
    void begin_array();
    void end_array();

    // Array elements, or a member's value after name().
    void name(const char* name);
    void number(double value);
    void integer(qint64 value);
    void boolean(bool value);
    void text(QStringView value);

    // Members.
    void member(const char* key, double value) { name(key), number(value); }
    void member(const char* key, qint64 value) { name(key), integer(value); }
    void member(const char* key, int value) { name(key), integer(value); }
    void member(const char* key, bool value) { name(key), boolean(value); }
    void member(const char* key, QStringView value) { name(key), text(value); }

private:
    void separate();

    QByteArray* out_;
    // One entry per open object or array: whether it holds an element yet; entries of object members also
    // keep where the member began, to take an empty one out.
    struct Level {
        bool has_element = false;
        qsizetype member_start = -1;
        bool outer_had_element = false;
    };
    QVarLengthArray<Level, 8> levels_;
    bool after_name_ = false;
};

}  // namespace pelmar::brain::tagging
