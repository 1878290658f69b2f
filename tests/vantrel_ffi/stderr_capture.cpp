/*
 * Swaps descriptor 2 for a temporary file and restores the saved one on destruction; stderr is
 * flushed before each switch and each read, so buffered text lands where it belongs.
 */
#include "stderr_capture.h"

#include <unistd.h>

#include <cstdio>

namespace pelmar::test::vantrel {

StderrCapture::StderrCapture()
{
    file_.open();
    std::fflush(stderr);
    saved_fd_ = ::dup(2);
    ::dup2(file_.handle(), 2);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    if (saved_fd_ >= 0) {
        ::dup2(saved_fd_, 2);
        ::close(saved_fd_);
    }
}

QString StderrCapture::text()
{
    std::fflush(stderr);
    QFile reader(file_.fileName());
    reader.open(QIODevice::ReadOnly);
    return QString::fromUtf8(reader.readAll());
}

}  // namespace pelmar::test::vantrel
