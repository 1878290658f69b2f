/*
 * Builds an incremental update in memory and puts it after an unchanged copy of the file. Each
 * added object is turned into PDF text, sealed if a seal was given, and appended to one buffer
 * while its absolute offset is noted. finish() then writes those offsets as a cross-reference
 * table or stream that links back to the previous section. The offsets hold only while the file,
 * the objects and the section are joined in that order. Objects therefore have to be added before
 * finish(), which changes nothing in the update itself.
 */
#include "bridge/detail/appended_update.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>
#include <utility>

namespace pelmar::detail {

namespace {

// A number as PDF writes one: whole numbers without a point, others in plain decimals (no exponent).
QByteArray pdf_number(double v) {
    // The bound keeps the cast to qint64 within range; larger whole numbers take the decimal path
    // and lose their zeros and point below.
    if (std::abs(v) < 1e15 && v == std::floor(v)) return QByteArray::number(qint64(v));
    QByteArray out = QByteArray::number(v, 'f', 6);
    while (out.endsWith('0')) out.chop(1);
    // The point ends the stripping of zeros, so 12.5 goes from "12.500000" to "12.5", and
    // 0.0000001 from "0.000000" by way of "0." to "0".
    if (out.endsWith('.')) out.chop(1);
    return out;
}

// A name of qpdf's JSON ("/Name", its own # escapes kept) as PDF writes it: bytes that may not stand in a
// name escaped.
QByteArray pdf_name(const QString& name) {
    QByteArray out = "/";
    for (const char c : name.mid(1).toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        // '#' is not in the list, so an escape already in the name is not escaped twice. A space
        // becomes #20, and a character outside ASCII one escape for each of its UTF-8 bytes.
        if (u < 0x21 || u > 0x7e || QByteArray("()<>[]{}/%").contains(c))
            out += "#" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

// The bytes a string of qpdf's JSON stands for ("b:" its bytes in hex, "u:" text as PDF text: plain when it
// is ASCII, UTF-16 after its byte order mark otherwise).
QByteArray string_bytes(const QString& text) {
    if (text.startsWith(QLatin1String("b:"))) return QByteArray::fromHex(text.mid(2).toLatin1());
    const QString body = text.mid(2);
    bool ascii = true;
    for (const QChar c : body) ascii = ascii && c.unicode() < 0x80;
    if (ascii) return body.toLatin1();
    QByteArray utf16 = "\xfe\xff";
    // A QChar is one UTF-16 unit, so surrogate pairs come out as two units in order. "é" gives FE
    // FF 00 E9.
    for (const QChar c : body) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xff);
    }
    return utf16;
}

}  // namespace

// Calls itself for nested values. Whatever can be written takes at least one byte (an empty string
// is "<>"), so an empty result can stand for failure, and one bad item makes the whole array or
// dictionary fail.
QByteArray pdf_value(const QJsonValue& value, const SealString& seal) {
    static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
    if (value.isDouble()) return pdf_number(value.toDouble());
    if (value.isBool()) return value.toBool() ? "true" : "false";
    if (value.isNull()) return "null";
    if (value.isArray()) {
        QByteArray out = "[";
        for (const QJsonValue& item : value.toArray()) {
            const QByteArray written = pdf_value(item, seal);
            if (written.isEmpty()) return {};
            out += written + " ";
        }
        return out + "]";
    }
    if (value.isObject()) {
        const QJsonObject dict = value.toObject();
        QByteArray out = "<< ";
        for (auto it = dict.begin(); it != dict.end(); ++it) {
            const QByteArray written = pdf_value(it.value(), seal);
            if (!it.key().startsWith(QLatin1Char('/')) || written.isEmpty()) return {};
            out += pdf_name(it.key()) + " " + written + " ";
        }
        return out + ">>";
    }
    const QString text = value.toString();
    // Text that merely looks like a reference is not caught here, because strings still carry
    // their "u:" or "b:" prefix at this point.
    if (reference.match(text).hasMatch()) return text.toLatin1();
    if (text.startsWith(QLatin1Char('/'))) return pdf_name(text);
    if (!text.startsWith(QLatin1String("b:")) && !text.startsWith(QLatin1String("u:"))) return {};
    const QByteArray bytes = string_bytes(text);
    if (!seal) return "<" + bytes.toHex() + ">";
    const std::optional<QByteArray> stored = seal(bytes);
    return stored ? "<" + stored->toHex() + ">" : QByteArray();
}

namespace {

// `value` big-endian in `width` bytes.
QByteArray big_endian(qint64 value, int width) {
    // Fills from the last byte backwards: 300 in two bytes is 01 2C. Higher bytes that do not fit
    // in `width` are dropped, so the caller must choose it large enough.
    QByteArray out(width, '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8) out[i] = char(value & 0xff);
    return out;
}

// Where the latest cross-reference section of `file` starts (its last startxref), or -1.
qint64 latest_section(const QByteArray& file) {
    // A file updated before holds several startxref words, and the last one belongs to its newest
    // section. The number is read from the 32 bytes after the word, up to the first line end of
    // either kind, and must point before the word itself.
    const qsizetype at = file.lastIndexOf("startxref");
    if (at < 0) return -1;
    bool ok = false;
    const qint64 offset =
        file.mid(at + 9, 32).trimmed().split('\n').first().split('\r').first().trimmed().toLongLong(&ok);
    return ok && offset >= 0 && offset < at ? offset : -1;
}

}  // namespace

// The added line break keeps the first new object off the file's last line. start_ counts it,
// being taken from file_, which is declared and so initialised earlier.
AppendedUpdate::AppendedUpdate(const QByteArray& file, Seal seal)
    : file_(file.endsWith('\n') ? file : file + '\n'), seal_(std::move(seal)), start_(file_.size()) {}

SealString AppendedUpdate::string_seal(int number) const {
    if (!seal_) return {};
    // Holds `this`, so the function must not outlive the update; the callers here use it up within
    // one call.
    return [this, number](const QByteArray& bytes) { return seal_(number, false, bytes); };
}

void AppendedUpdate::add_object_bytes(int number, const QByteArray& object) {
    // The offset is taken before the bytes are appended: with start_ 1000 and 200 bytes of objects
    // it is 1200. Adding a number again leaves the earlier bytes in place, but the entry then
    // points to the later ones.
    offsets_[number] = start_ + objects_.size();
    objects_ += object + "\n";
}

bool AppendedUpdate::add_value(int number, const QJsonValue& value) {
    const QByteArray written = pdf_value(value, string_seal(number));
    if (written.isEmpty()) return false;
    add_object_bytes(number, QByteArray::number(number) + " 0 obj\n" + written + "\nendobj");
    return true;
}

bool AppendedUpdate::add_stream(int number, const QJsonObject& stream) {
    if (!stream.value(QStringLiteral("data")).isString()) return false;
    QByteArray data = QByteArray::fromBase64(stream.value(QStringLiteral("data")).toString().toLatin1());
    // Sealing comes before /Length is set, since encryption can change the size and /Length must
    // count the bytes as stored. The insert below replaces a /Length the dictionary already had.
    if (seal_) {
        const std::optional<QByteArray> stored = seal_(number, true, data);
        if (!stored) return false;
        data = *stored;
    }
    QJsonObject dict = stream.value(QStringLiteral("dict")).toObject();
    dict.insert(QStringLiteral("/Length"), double(data.size()));
    const QByteArray written = pdf_value(dict, string_seal(number));
    if (written.isEmpty()) return false;
    add_object_bytes(number, QByteArray::number(number) + " 0 obj\n" + written + "\nstream\n" + data +
                                 "\nendstream\nendobj");
    return true;
}

QByteArray AppendedUpdate::finish(const QJsonObject& trailer, QString* why) const {
    const qint64 previous = latest_section(file_);
    if (previous < 0 || !trailer.contains(QStringLiteral("/Root"))) {
        if (why) *why = QStringLiteral("the file's trailer cannot be read");
        return {};
    }
    QByteArray keys;
    for (const char* name : {"/Root", "/Info", "/ID", "/Encrypt"}) {
        const QJsonValue value = trailer.value(QLatin1String(name));
        if (value.isUndefined()) continue;
        // Written without a seal: PDF keeps the strings of /ID and of the encryption dictionary
        // unencrypted.
        const QByteArray written = pdf_value(value);
        if (written.isEmpty()) {
            if (why) *why = QStringLiteral("the file's trailer cannot be written again");
            return {};
        }
        keys += QByteArray(name) + " " + written + " ";
    }
    qint64 size = qint64(trailer.value(QStringLiteral("/Size")).toDouble());
    // /Size is one more than the highest object number. The map is ordered, so its last key is the
    // highest added: a /Size of 50 and a new object 57 give 58.
    if (!offsets_.empty()) size = std::max(size, qint64(offsets_.rbegin()->first) + 1);
    const qint64 at = start_ + objects_.size();
    const QByteArray tail = "startxref\n" + QByteArray::number(at) + "\n%%EOF\n";
    std::map<int, qint64> entries = offsets_;
    // A file whose latest section is a stream may be read by programs that know no tables.
    if (!file_.mid(previous, 4).startsWith("xref")) {
        // A cross-reference stream is itself an object, so it takes the next free number and needs
        // an entry of its own, at the offset startxref names.
        const qint64 self = size++;
        entries[int(self)] = at;
        // The fewest bytes that hold `at`, which no entry exceeds because the objects lie before
        // the section. For 70000 that is 3.
        int width = 1;
        while (at >> (8 * width)) ++width;
        QByteArray index, data;
        // One subsection per object, so numbers need not be consecutive. Each record is type 1 (in
        // use), the offset and generation 0, in the widths /W declares.
        for (const auto& [number, offset] : entries) {
            index += QByteArray::number(number) + " 1 ";
            data += big_endian(1, 1) + big_endian(offset, width) + big_endian(0, 2);
        }
        const QByteArray dict = "<< /Type /XRef /Size " + QByteArray::number(size) + " /Index [" + index +
                                "] /W [1 " + QByteArray::number(width) + " 2] " + keys + "/Prev " +
                                QByteArray::number(previous) + " /Length " + QByteArray::number(data.size()) +
                                " >>";
        return followed(QByteArray::number(self) + " 0 obj\n" + dict + "\nstream\n" + data +
                        "\nendstream\nendobj\n" + tail);
    }
    QByteArray table = "xref\n";
    for (const auto& [number, offset] : entries) {
        table += QByteArray::number(number) + " 1\n";
        // Table entries must be exactly 20 bytes, since readers find them by position: ten digits,
        // a space, five digits, a space, the letter and a two-byte line end.
        table += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n\r\n";
    }
    return followed(table + "trailer\n<< /Size " + QByteArray::number(size) + " " + keys + "/Prev " +
                    QByteArray::number(previous) + " >>\n" + tail);
}

QByteArray AppendedUpdate::followed(const QByteArray& section) const {
    // Put together once: each sum of a file's bytes and a piece made a copy of the whole file, and a book's
    // save spent a fifth of a second making them.
    QByteArray whole;
    whole.reserve(file_.size() + objects_.size() + section.size());
    whole.append(file_).append(objects_).append(section);
    return whole;
}

}  // namespace pelmar::detail
