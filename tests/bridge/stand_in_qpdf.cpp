/*
 * Writes a shell script into a temporary folder and points PELMAR_QPDF_PROGRAM at it until
 * destruction, provided each step succeeded.
 */
#include "tests/bridge/stand_in_qpdf.h"

#include <QFile>

namespace pelmar::test {

StandInQpdf::StandInQpdf(const QByteArray& body) : path_(folder_.filePath(QStringLiteral("qpdf"))) {
    QFile script(path_);
    if (!folder_.isValid() || !script.open(QIODevice::WriteOnly)) return;
    const QByteArray text = "#!/bin/sh\n" + body + "\n";
    ok_ = script.write(text) == text.size();
    script.close();
    // Without the owner's execute bit the script could not be started by its path.
    ok_ = ok_ && script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (ok_) qputenv("PELMAR_QPDF_PROGRAM", QFile::encodeName(path_));
}

StandInQpdf::~StandInQpdf() {
    // Runs before folder_ is destroyed and deletes the script.
    if (ok_) qunsetenv("PELMAR_QPDF_PROGRAM");
}

}  // namespace pelmar::test
