#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// A saved PDF as qpdf reads it (`qpdf --json`, version 2), so tests check files with a second, independent PDF
// implementation. Names keep their slash ("/Subtype"), strings carry qpdf's "u:" prefix, references are "N 0 R".
namespace pelmar::test {

class QpdfJson {
public:
    // Runs /usr/bin/qpdf on `path`; ok() is false (with error()) when qpdf fails or its output does not parse.
    explicit QpdfJson(const QString& path);

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    int page_count() const { return int(page_refs_.size()); }
    // The dictionary of page `index` (0-based).
    QJsonObject page(int index) const;
    // The value of an object ("N 0 R"); for a stream, its dictionary.
    QJsonObject object(const QString& ref) const;
    // qpdf's whole entry of an object ("N 0 R"): {"value": …}, or {"stream": {"dict": …}}; empty when the
    // file has no such object.
    QJsonObject entry(const QString& ref) const;
    // Every dictionary whose `key` equals `value` (e.g. "/Subtype", "/Highlight"), in object order.
    QList<QJsonObject> objects_where(const QString& key, const QString& value) const;
    // The annotation dictionaries of page `index`, in /Annots order.
    QList<QJsonObject> annotations(int index) const;
    // A numeric array such as /MediaBox or /QuadPoints.
    static QList<double> numbers(const QJsonValue& value);

private:
    QJsonObject objects_;
    QStringList page_refs_;
    QString error_;
};

}  // namespace pelmar::test
