#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/bridge/stand_in_qpdf.h"

// A qpdf named to this process by the variable detail::qpdf_program reads (where the program looks for it)
// that writes down every run and, while hold() is on, waits before it does the real qpdf's work (for at most
// two minutes), as a slow run over a large file does. For tests that the program runs no qpdf while the user
// views.
namespace pelmar::test {

class RecordedQpdf {
public:
    RecordedQpdf();
    // Lets a held run go and names the program's own qpdf again.
    ~RecordedQpdf();
    RecordedQpdf(const RecordedQpdf&) = delete;
    RecordedQpdf& operator=(const RecordedQpdf&) = delete;

    bool ok() const { return folder_.isValid() && held_ && qpdf_.ok(); }
    void hold();
    void release();
    // The arguments of every run so far, one line each.
    QStringList runs() const;

private:
    QTemporaryDir folder_;  // the runs written down, and the file whose presence holds a run
    StandInQpdf qpdf_;
    bool held_ = true;      // hold() did what it says, or was not asked
};

}  // namespace pelmar::test
