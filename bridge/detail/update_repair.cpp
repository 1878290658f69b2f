/*
 * Completes the cross-reference stream that closes an update appended to a PDF, by rewriting the
 * file. The last startxref leads to the object; its dictionary and data are taken apart as bytes,
 * completed and put back at the same offset, followed by the old tail. The checks come first and
 * return false before the file is opened for writing, so a file of another shape is left alone.
 */
#include "bridge/detail/update_repair.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <unistd.h>

#include "support/logging/log_categories.h"

namespace pelmar::detail {

namespace {

// The numbers of a PDF array written as "[a b c]" in `dict` after `key`; empty when it is not there.
QList<qint64> numbers_after(const QByteArray& dict, const QByteArray& key) {
    // Only digits and white space may stand between the brackets; an array holding anything else
    // does not match and gives an empty list.
    const QRegularExpression pattern(QRegularExpression::escape(QString::fromLatin1(key)) +
                                     QStringLiteral("\\s*\\[([\\d\\s]*)\\]"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(dict));
    QList<qint64> out;
    if (!m.hasMatch()) return out;
    for (const QString& part :
         m.captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        out.append(part.toLongLong());
    return out;
}

// `value` big-endian in `width` bytes.
QByteArray field(qint64 value, qint64 width) {
    // Filled from the last byte backwards: 300 in two bytes is 01 2c. A width of zero gives no
    // bytes.
    QByteArray out(width, '\0');
    for (qint64 i = width - 1; i >= 0; --i, value >>= 8) out[i] = char(value & 0xff);
    return out;
}

}  // namespace

bool mend_appended_xref_stream(const QString& path, qint64 kept_size) {
    QFile file(path);
    if (kept_size <= 0 || !file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    file.close();
    // The update's closing object: where its startxref points, after the kept bytes.
    const qsizetype startxref = bytes.lastIndexOf("startxref");
    // The last startxref lies within the kept bytes, so no complete update follows them.
    if (startxref <= kept_size) return false;
    bool number = false;
    // Skips the nine letters of the keyword; 24 bytes hold the line break and the offset, and
    // cutting at the next line break drops what follows the number.
    const qint64 at =
        bytes.mid(startxref + 9, 24).trimmed().split('\r').first().split('\n').first().toLongLong(&number);
    if (!number || at < kept_size || at >= startxref) return false;
    // A classic table starts with the word xref instead of an object header, so it fails this
    // match and is left alone.
    static const QRegularExpression head(QStringLiteral("^(\\d+) 0 obj\\s*"));
    const QByteArray object = bytes.mid(at, startxref - at);
    const QRegularExpressionMatch m = head.match(QString::fromLatin1(object.left(32)));
    const qsizetype stream = object.indexOf("stream");
    const qsizetype data_end = object.lastIndexOf("endstream");
    // An endobj after the data means the object is closed already. With a lone "endstream",
    // "stream" is found inside that word, behind data_end, and the order test refuses it.
    if (!m.hasMatch() || stream < 0 || data_end < stream || object.indexOf("endobj", data_end) >= 0)
        return false;
    // This also holds the object header, such as "12 0 obj", which is thus written back with the
    // dictionary.
    QByteArray dict = object.left(stream);
    if (!dict.contains("/W") || !dict.contains("/Size")) return false;
    // The line break after the keyword belongs to the syntax, not to the data; kept, it would
    // shift each entry by a byte or two.
    qsizetype data_start = stream + 6;
    if (object.mid(data_start, 2) == "\r\n")
        data_start += 2;
    else if (object.at(data_start) == '\n' || object.at(data_start) == '\r')
        data_start += 1;
    QByteArray data = object.mid(data_start, data_end - data_start);
    while (data.endsWith('\n') || data.endsWith('\r')) data.chop(1);

    const qint64 self = m.captured(1).toLongLong();
    const QList<qint64> widths = numbers_after(dict, "/W");
    const QList<qint64> index = numbers_after(dict, "/Index");
    bool listed = false;
    // /Index holds pairs of first number and count: [0 5 8 2] covers objects 0 to 4, 8 and 9.
    for (qsizetype i = 0; i + 1 < index.size(); i += 2)
        listed = listed || (self >= index[i] && self < index[i] + index[i + 1]);
    // Its own entry, where its data is stored as it is (with a filter the data cannot be added to).
    if (!listed && widths.size() == 3 && !index.isEmpty() && !dict.contains("/Filter")) {
        QByteArray entry;
        // Type 1 is an object stored at a plain offset. A type field of width zero means type 1 by
        // default, so nothing is written for it. With widths 1 4 2 and offset 70000 the entry is
        // 01 00011170 0000.
        if (widths[0] > 0) entry += field(1, widths[0]);
        entry += field(at, widths[1]) + field(0, widths[2]);
        const qint64 old_length = data.size();
        data += entry;
        static const QRegularExpression index_end(QStringLiteral("(/Index\\s*\\[[\\d\\s]*)\\]"));
        static const QRegularExpression length(QStringLiteral("/Length\\s+\\d+"));
        QString text = QString::fromLatin1(dict);
        // Adds a run of one object at the end of /Index, matching the entry added at the end of
        // the data: for object 12, [0 5] becomes [0 5 12 1]. Entries are read in the order of
        // /Index, so the two must grow together.
        text.replace(index_end, QStringLiteral("\\1 %1 1]").arg(self));
        if (!length.match(text).hasMatch() || data.size() != old_length + entry.size()) return false;
        text.replace(length, QStringLiteral("/Length %1").arg(data.size()));
        dict = text.toLatin1();
    }
    const qsizetype open = dict.indexOf("<<");
    if (open < 0) return false;
    if (!dict.contains("/Type")) dict.insert(open + 2, "/Type/XRef");
    // The object keeps its offset, so the number after the copied startxref still points at it.
    const QByteArray mended =
        bytes.left(at) + dict + "stream\r\n" + data + "\r\nendstream\r\nendobj\r\n" + bytes.mid(startxref);
    // flush hands the bytes to the system and fsync waits until they are on the disk; only then is
    // the mend reported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(mended) != mended.size() ||
        !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    qCWarning(bridge_log()) << "[PdfiumBridge] mended the engine's cross-reference stream in the update of"
                            << path;
    return true;
}

}  // namespace pelmar::detail
