#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// A qpdf first in this process's search path (where the program looks for it, detail::qpdf_program) that writes
// down every run and, while hold() is on, waits before it does the real qpdf's work (for at most two minutes),
// as a slow run over a large file does. For tests that the program runs no qpdf while the user views.
namespace pelmar::test {

class RecordedQpdf {
public:
    RecordedQpdf();
    // Lets a held run go and puts the search path back.
    ~RecordedQpdf();
    RecordedQpdf(const RecordedQpdf&) = delete;
    RecordedQpdf& operator=(const RecordedQpdf&) = delete;

    bool ok() const { return ok_; }
    void hold();
    void release();
    // The arguments of every run so far, one line each.
    QStringList runs() const;

private:
    QTemporaryDir folder_;
    QByteArray path_;
    bool ok_ = false;
};

}  // namespace pelmar::test
