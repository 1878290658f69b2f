#include "tests/bridge/recorded_qpdf.h"

#include <QFile>

namespace pelmar::test {

namespace {

// Writes its arguments down in `folder`, waits while the hold file is there (for at most two minutes), then
// does the real qpdf's work.
QByteArray recording_script(const QTemporaryDir& folder) {
    const QByteArray log = QFile::encodeName(folder.filePath(QStringLiteral("runs")));
    const QByteArray hold = QFile::encodeName(folder.filePath(QStringLiteral("hold")));
    return "echo \"$*\" >> '" + log + "'\nn=0\nwhile [ -e '" + hold +
           "' ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n+1)); done\nexec /usr/bin/qpdf \"$@\"";
}

}  // namespace

RecordedQpdf::RecordedQpdf() : qpdf_(recording_script(folder_)) {}

RecordedQpdf::~RecordedQpdf() {
    release();
}

void RecordedQpdf::hold() {
    QFile file(folder_.filePath(QStringLiteral("hold")));
    held_ = held_ && file.open(QIODevice::WriteOnly);
}

void RecordedQpdf::release() {
    QFile::remove(folder_.filePath(QStringLiteral("hold")));
}

QStringList RecordedQpdf::runs() const {
    QFile log(folder_.filePath(QStringLiteral("runs")));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace pelmar::test
