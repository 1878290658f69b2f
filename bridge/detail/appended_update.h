#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <map>
#include <optional>

// An update written by hand after the bytes of a PDF file, as a signed file gets one: the objects it gives
// anew, then a cross-reference section of the form the file's latest one has (a table after a table, a
// stream after a stream), whose trailer keeps the latest trailer's keys and points back to that section.
// Nothing before the update moves, so a signature over those bytes stays valid. Objects are written as they
// are given, their strings and stream data sealed as the file's encryption asks. Works on bytes; any thread,
// one object per update.
namespace pelmar::detail {

// The bytes of a string as the object being written stores them (encrypted, in an encrypted file); nothing
// when they cannot be sealed.
using SealString = std::function<std::optional<QByteArray>(const QByteArray& bytes)>;

// A value from qpdf's JSON (version 2) written back as PDF: references, numbers, booleans and null as they
// are, names, arrays and dictionaries, and strings in hex ("b:" its bytes, "u:" text as PDF text: plain when
// it is ASCII, UTF-16 after its byte order mark otherwise), sealed by `seal` when given; empty for anything
// else and when a string cannot be sealed.
QByteArray pdf_value(const QJsonValue& value, const SealString& seal = {});

class AppendedUpdate {
public:
    // The bytes of object `number`'s strings (`stream` false) or of its stream's data as an encrypted file
    // stores them; nothing when they cannot be sealed.
    using Seal = std::function<std::optional<QByteArray>(int number, bool stream, const QByteArray& data)>;

    // An update to follow `file`, a whole PDF file; in an encrypted file, `seal` encrypts what is written.
    explicit AppendedUpdate(const QByteArray& file, Seal seal = {});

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
    SealString string_seal(int number) const;
    // The file, the objects and then `section` (the cross-reference section and what ends the file).
    QByteArray followed(const QByteArray& section) const;

    QByteArray file_;
    Seal seal_;
    QByteArray objects_;
    std::map<int, qint64> offsets_;  // object number: where it starts in the new file
    qint64 start_ = 0;               // where the update starts
};

}  // namespace pelmar::detail
