#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// The program's qpdf replaced, for as long as the object lives, by a shell script of the test's own: named to
// this process alone by the variable detail::qpdf_program reads, in a folder of its own, so the test programs
// running beside this one keep the real qpdf (/usr/bin/qpdf, which a script may pass its work on to). The
// checks of a test run the real qpdf by name. One stand-in at a time: the last one gone names the real qpdf
// again.
namespace pelmar::test {

class StandInQpdf {
public:
    // `body` is the script after its "#!/bin/sh" line.
    explicit StandInQpdf(const QByteArray& body);
    ~StandInQpdf();
    StandInQpdf(const StandInQpdf&) = delete;
    StandInQpdf& operator=(const StandInQpdf&) = delete;

    // The script is in place and named to the program.
    bool ok() const { return ok_; }
    QString path() const { return path_; }

private:
    QTemporaryDir folder_;
    QString path_;
    bool ok_ = false;
};

}  // namespace pelmar::test
