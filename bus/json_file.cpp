/*
 * Reads and writes small JSON files, and gives a file a second name so that its content is kept.
 * Reading comes in two strengths: a strict one that takes the whole document or nothing, and a
 * tolerant one that cuts the object's text into members and parses each alone. The tolerant path
 * parses the full text too, but uses that result just to judge the file and to place the error.
 * There is no shared state, and failures come back as return values or problem sentences.
 */
#include "bus/json_file.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <cctype>
#include <cerrno>

namespace pelmar::json_file {

namespace {

// 1048576 bytes; a file of exactly this size is still read, since the check is for greater.
constexpr qint64 kMaxMemberFileBytes = 1 << 20;

// The 1-based line of byte `offset` in `text`.
int line_of(const QByteArray& text, qsizetype offset) {
    return int(text.left(offset).count('\n')) + 1;
}

// A member's text as the user wrote it, shortened for a message.
QString excerpt(const QByteArray& text) {
    QString shown = QString::fromUtf8(text.simplified());
    if (shown.size() > 40) shown = shown.left(37) + QStringLiteral("...");
    return shown;
}

// Splits the body of the object that opens at `start` ('{') into the texts of its members: at commas outside
// strings and nested brackets, up to the matching '}'. `closed` tells whether that '}' was found and `end`
// where scanning stopped.
QList<QPair<qsizetype, QByteArray>> split_members(const QByteArray& text, qsizetype start, bool& closed,
                                                  qsizetype& end) {
    QList<QPair<qsizetype, QByteArray>> parts;
    int depth = 0;
    bool in_string = false;
    qsizetype from = start + 1;
    closed = false;
    qsizetype i = start + 1;
    for (; i < text.size(); ++i) {
        const char c = text.at(i);
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            // Square and curly brackets share one counter, so inside [1, 2] the comma is at depth
            // 1 and does not split.
            ++depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if (c == '}' || (c == ',' && depth == 0)) {
            parts.append({from, text.mid(from, i - from)});
            from = i + 1;
            if (c == '}') {
                closed = true;
                break;
            }
        }
    }
    // In a cut-off file the rest of the text is the last part, so a final member that is complete
    // is still read.
    if (!closed) parts.append({from, text.mid(from)});
    end = closed ? i + 1 : text.size();
    return parts;
}

}  // namespace

bool read_object(const QString& path, QJsonObject& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    out = doc.object();
    return true;
}

bool write_object(const QString& path, const QJsonObject& object) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A short write is given up here, so commit never puts a partial file in place of the old one.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

MemberRead read_members(const QString& path) {
    MemberRead read;
    const QFileInfo info(path);
    if (!info.isFile()) {
        read.problems << (info.exists() ? QObject::tr("It is not a file; none of it is in use.")
                                        : QObject::tr("It does not exist."));
        return read;
    }
    if (info.size() > kMaxMemberFileBytes) {
        read.problems << QObject::tr(
                             "It is too large (%1 bytes) to be a shortcuts file; none of it is in use.")
                             .arg(info.size());
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.problems
            << QObject::tr("It could not be read (%1); none of it is in use.").arg(file.errorString());
        return read;
    }
    const QByteArray text = file.readAll();
    QJsonParseError whole{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &whole);
    const qsizetype start = text.indexOf('{');
    // Just white space may stand before the brace; without this test a brace inside an array or
    // plain text would be taken for the start.
    if (start < 0 || !text.left(start).trimmed().isEmpty() ||
        (whole.error == QJsonParseError::NoError && !doc.isObject())) {
        read.problems << QObject::tr("It does not hold a JSON object of shortcuts; none of it is in use.");
        return read;
    }
    read.opened = true;
    if (whole.error != QJsonParseError::NoError)
        read.problems << QObject::tr(
                             "It is not valid JSON (line %1: %2); the entries that could be read are "
                             "in use.")
                             .arg(line_of(text, whole.offset))
                             .arg(whole.errorString());
    bool closed = false;
    qsizetype end = 0;
    for (const auto& [offset, part] : split_members(text, start, closed, end)) {
        // An empty part is a stray comma (or an empty object): nothing was meant there.
        if (part.trimmed().isEmpty()) continue;
        // Braces around the part make it a document of its own: "a": 1 becomes {"a": 1}. A name
        // used twice gives two members here, where parsing the whole object would keep one.
        const QJsonDocument one = QJsonDocument::fromJson("{" + part + "}");
        if (!one.isObject() || one.object().size() != 1) {
            // The part starts right after the previous comma or brace, so leading line breaks are
            // skipped to report the member's own line.
            qsizetype lead = 0;
            while (lead < part.size() && std::isspace(static_cast<unsigned char>(part.at(lead)))) ++lead;
            read.problems << QObject::tr("Line %1: \"%2\" could not be read and was ignored.")
                                 .arg(line_of(text, offset + lead))
                                 .arg(excerpt(part));
            continue;
        }
        const QJsonObject object = one.object();
        read.members.append({object.begin().key(), object.begin().value()});
    }
    if (!text.mid(end).trimmed().isEmpty() && whole.error == QJsonParseError::NoError)
        read.problems << QObject::tr("Text after the closing brace was ignored.");
    return read;
}

QString keep_aside(const QString& path) {
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n <= 100; ++n) {
        const QString aside =
            path + QStringLiteral(".bad") + (n > 1 ? QStringLiteral(".%1").arg(n) : QString());
        // link fails with EEXIST when the name is taken, so an earlier kept file is not replaced.
        if (::link(from.constData(), QFile::encodeName(aside).constData()) == 0) return aside;
        if (errno == EEXIST) continue;
        if (QFile::copy(path, aside)) return aside;
        // If the name exists now, it was taken in the meantime and the next number is tried;
        // otherwise the search ends.
        if (!QFileInfo::exists(aside)) return {};
    }
    return {};
}

}  // namespace pelmar::json_file
