#pragma once

#include <QJsonObject>
#include <QString>

// Small JSON-object files (the shortcut overrides and key maps). Internal to the bus.
namespace pelmar::json_file {

// Reads `path` as one JSON object. False when the file cannot be opened, does not parse or holds something
// other than an object; `out` is left untouched then.
bool read_object(const QString& path, QJsonObject& out);

// Writes `object` as indented UTF-8 JSON (members in ascending name order) through a temporary file in the
// same folder that is renamed over `path`, so a failed write leaves the previous file intact. False on any
// failure.
bool write_object(const QString& path, const QJsonObject& object);

}  // namespace pelmar::json_file
