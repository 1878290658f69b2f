#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include <exception>

// The opening of a PDF file with qpdf, written once for the modules that read files with it
// (object_reader.cpp, saved_copy_reader.cpp): each compiles it in, as neither links the other.
namespace pelmar::detail {

// A PDF file read by qpdf with the empty password, its warnings kept in its list rather than printed.
struct QpdfFile {
    QpdfFile() { pdf.setSuppressWarnings(true); }

    // Opens the file at `path` (set qpdf's options on `pdf` before). With `in_memory` its bytes are read
    // first, unless it is very large, so that reading it object after object reads no disk; else qpdf reads
    // the disk as it goes. Throws what qpdf throws for a file it cannot read.
    void open(const QString& path, bool in_memory) {
        const QByteArray name = QFile::encodeName(path);
        QFile file(path);
        if (in_memory && file.open(QIODevice::ReadOnly) && file.size() <= kLargestInMemory) {
            bytes = file.readAll();
            pdf.processMemoryFile(name.constData(), bytes.constData(), size_t(bytes.size()), "");
        } else {
            pdf.processFile(name.constData(), "");
        }
    }

    // A file larger than this is read from the disk even when it is to be read from memory.
    static constexpr qint64 kLargestInMemory = qint64(128) << 20;

    QByteArray bytes;  // the file, when qpdf reads it from memory (it refers to these bytes, not a copy)
    QPDF pdf;
};

// What qpdf says of a failure `e`: its message without the file's name and place for one of its own
// exceptions, else the exception's text.
inline QString qpdf_words(const std::exception& e) {
    if (const auto* qpdf = dynamic_cast<const QPDFExc*>(&e)) return QString::fromStdString(qpdf->getMessageDetail());
    return QString::fromLocal8Bit(e.what());
}

}  // namespace pelmar::detail
