#pragma once

#include <QString>
#include <QTemporaryFile>

// Redirects the process's standard error (file descriptor 2) into a temporary file while alive; `text()` returns
// what was written so far. Lines written by other threads of the process during that time are captured too.
namespace pelmar::test::vantrel {

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QString text();

private:
    QTemporaryFile file_;
    int saved_fd_ = -1;
};

}  // namespace pelmar::test::vantrel
