#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <map>

// An update written by hand after the bytes of a PDF file, as a signed file gets one: the objects it gives
// anew, then a cross-reference section of the form the file's latest one has (a table after a table, a
// stream after a stream), whose trailer keeps the latest trailer's keys and points back to that section.
// Nothing before the update moves, so a signature over those bytes stays valid. Objects are written as they
// are given: in an encrypted file only values without strings and streams are right (their bytes would have
// to be encrypted). Works on bytes; any thread, one object per update.
namespace pelmar::detail {

// A value from qpdf's JSON (version 2) written back as PDF: references, numbers, booleans and null as they
// are, names, arrays and dictionaries, and strings in hex ("b:" its bytes, "u:" text as PDF text: plain when
// it is ASCII, UTF-16 after its byte order mark otherwise); empty for anything else.
QByteArray pdf_value(const QJsonValue& value);

// Whether `value` (qpdf's JSON) holds a string anywhere, which an encrypted file stores encrypted.
bool holds_string(const QJsonValue& value);

class AppendedUpdate {
public:
    // An update to follow `file`, a whole PDF file.
    explicit AppendedUpdate(const QByteArray& file);

    // Object `number` (generation 0) as the bytes `object`, "N 0 obj … endobj" whole.
    void add_object_bytes(int number, const QByteArray& object);
    // Object `number` with `value`, qpdf's JSON of a direct value; false (nothing added) when it cannot be
    // written.
    bool add_value(int number, const QJsonValue& value);
    // Object `number` as the stream `stream` of qpdf's JSON (its "dict" and, in base64, its "data" as stored,
    // with the filters its dictionary names); its /Length is the data's. False (nothing added) when it cannot
    // be written.
    bool add_stream(int number, const QJsonObject& stream);
    bool empty() const { return offsets_.empty(); }

    // The file followed by the update: the objects, the cross-reference section and its trailer, which takes
    // /Root, /Info, /ID and /Encrypt from `trailer` (the latest trailer, as qpdf's JSON gives it), a /Size
    // that covers every object, and /Prev. Empty, with `why` saying why, when the file's latest section or a
    // trailer key cannot be read.
    QByteArray finish(const QJsonObject& trailer, QString* why) const;

private:
    QByteArray file_;
    QByteArray objects_;
    std::map<int, qint64> offsets_;  // object number: where it starts in the new file
    qint64 start_ = 0;               // where the update starts
};

}  // namespace pelmar::detail
