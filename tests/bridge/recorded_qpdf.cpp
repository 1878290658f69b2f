#include "tests/bridge/recorded_qpdf.h"

#include <QFile>

namespace pelmar::test {

RecordedQpdf::RecordedQpdf() {
    const QByteArray log = QFile::encodeName(folder_.filePath(QStringLiteral("runs")));
    const QByteArray hold = QFile::encodeName(folder_.filePath(QStringLiteral("hold")));
    QFile script(folder_.filePath(QStringLiteral("qpdf")));
    if (!folder_.isValid() || !script.open(QIODevice::WriteOnly)) return;
    script.write("#!/bin/sh\necho \"$*\" >> '" + log + "'\nn=0\nwhile [ -e '" + hold +
                 "' ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n+1)); done\nexec /usr/bin/qpdf \"$@\"\n");
    script.close();
    ok_ = script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (ok_) qputenv("PELMAR_QPDF_PROGRAM", QFile::encodeName(folder_.filePath(QStringLiteral("qpdf"))));
}

RecordedQpdf::~RecordedQpdf() {
    release();
    if (ok_) qunsetenv("PELMAR_QPDF_PROGRAM");
}

void RecordedQpdf::hold() {
    QFile file(folder_.filePath(QStringLiteral("hold")));
    ok_ = ok_ && file.open(QIODevice::WriteOnly);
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
