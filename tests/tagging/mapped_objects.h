#pragma once

#include <QFile>
#include <QString>

// What the kernel says this process has mapped, for tests that prove a library is (or is not) loaded.
namespace pelmar::test {

// Whether a mapped file's path contains `part` (/proc/self/maps).
inline bool mapped(const QString& part) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    return QString::fromLocal8Bit(maps.readAll()).contains(part);
}

}  // namespace pelmar::test
