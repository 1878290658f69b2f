/*
 * Runs qpdf once, in the constructor, and keeps two things from its JSON: the object table and the
 * page references in page order. The queries then answer from these, mostly through object(),
 * which builds on entry(). A failed run leaves both empty, so queries give empty results; check
 * ok() first.
 */
#include "tests/bridge/qpdf_json.h"

#include <QJsonDocument>
#include <QProcess>

namespace pelmar::test {

QpdfJson::QpdfJson(const QString& path) {
    QProcess qpdf;
    qpdf.start(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--json"), QStringLiteral("--"), path});
    // Exit code 3 is qpdf's success with warnings, so such a file is still read. If the program
    // cannot start, waitForFinished returns false and this branch reports it.
    if (!qpdf.waitForFinished(30000) || qpdf.exitStatus() != QProcess::NormalExit ||
        (qpdf.exitCode() != 0 && qpdf.exitCode() != 3)) {
        error_ = QStringLiteral("qpdf failed: ") + QString::fromLocal8Bit(qpdf.readAllStandardError());
        return;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(qpdf.readAllStandardOutput(), &parse);
    if (doc.isNull()) {
        error_ = QStringLiteral("unreadable qpdf output: ") + parse.errorString();
        return;
    }
    const QJsonArray sections = doc.object().value(QStringLiteral("qpdf")).toArray();
    // The first element is qpdf's header data; the second maps keys such as "obj:4 0 R" to
    // objects.
    objects_ = sections.size() > 1 ? sections.at(1).toObject() : QJsonObject();
    for (const QJsonValue& page : doc.object().value(QStringLiteral("pages")).toArray())
        page_refs_ << page.toObject().value(QStringLiteral("object")).toString();
}

QJsonObject QpdfJson::entry(const QString& ref) const {
    return objects_.value(QStringLiteral("obj:") + ref).toObject();
}

QJsonObject QpdfJson::object(const QString& ref) const {
    const QJsonObject entry = this->entry(ref);
    if (entry.contains(QStringLiteral("stream")))
        return entry.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict")).toObject();
    return entry.value(QStringLiteral("value")).toObject();
}

QJsonObject QpdfJson::page(int index) const {
    return index >= 0 && index < page_refs_.size() ? object(page_refs_.at(index)) : QJsonObject();
}

QList<QJsonObject> QpdfJson::objects_where(const QString& key, const QString& value) const {
    QList<QJsonObject> out;
    for (auto it = objects_.begin(); it != objects_.end(); ++it) {
        // Dropping the four characters of "obj:" leaves the reference that object() expects.
        const QJsonObject dict = object(it.key().mid(4));
        if (dict.value(key).toString() == value) out << dict;
    }
    return out;
}

QList<QJsonObject> QpdfJson::annotations(int index) const {
    QList<QJsonObject> out;
    const QJsonValue annots = page(index).value(QStringLiteral("/Annots"));
    // An indirect /Annots is read from the table directly, because object() returns only
    // dictionaries and would turn the array into an empty object.
    const QJsonArray list =
        annots.isString()
            ? objects_.value(QStringLiteral("obj:") + annots.toString()).toObject().value(QStringLiteral("value")).toArray()
            : annots.toArray();
    for (const QJsonValue& entry : list) out << (entry.isString() ? object(entry.toString()) : entry.toObject());
    return out;
}

QList<double> QpdfJson::numbers(const QJsonValue& value) {
    QList<double> out;
    for (const QJsonValue& v : value.toArray()) out << v.toDouble();
    return out;
}

}  // namespace pelmar::test
