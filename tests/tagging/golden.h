#pragma once

#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QString>

// Expected outputs kept under tests/tagging/golden/. Running a test with PELMAR_UPDATE_GOLDEN=1 rewrites the
// files from the current output instead (review the diff before committing it).
namespace pelmar::test {

inline QString golden_path(const QString& name) {
    return QDir(source_dir()).filePath(QStringLiteral("tests/tagging/golden/") + name);
}

// The golden text of `name`, or a marker that cannot equal any export when the file is missing.
inline QString golden_text(const QString& name, const QString& actual) {
    QFile file(golden_path(name));
    if (qEnvironmentVariableIsSet("PELMAR_UPDATE_GOLDEN")) {
        if (file.open(QIODevice::WriteOnly)) file.write(actual.toUtf8());
        return actual;
    }
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<missing golden file %1>").arg(name);
    return QString::fromUtf8(file.readAll());
}

}  // namespace pelmar::test
