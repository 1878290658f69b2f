#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// Small files the program keeps for itself: JSON-object files (the shortcut overrides and key maps) and
// setting aside a file of the user's that the program cannot use.
namespace pelmar::json_file {

// Reads `path` as one JSON object. False when the file cannot be opened, does not parse or holds something
// other than an object; `out` is left untouched then.
bool read_object(const QString& path, QJsonObject& out);

// Writes `object` as indented UTF-8 JSON (members in ascending name order) through a temporary file in the
// same folder that is renamed over `path`, so a failed write leaves the previous file intact. False on any
// failure.
bool write_object(const QString& path, const QJsonObject& object);

// One member of a JSON object as written in the file.
struct Member {
    QString name;
    QJsonValue value;
};

// What read_members found: the members that parse, in file order (a name may come twice); `problems`, one
// plain sentence per thing that was wrong with the file (empty for a clean JSON object).
struct MemberRead {
    bool opened = false;  // the file could be read and holds a JSON object, whole or not
    QList<Member> members;
    QStringList problems;
};

// Reads a hand-edited JSON object file member by member, so that one mistake costs only the member it is in:
// a stray comma, a cut-off end or a member that does not parse is reported and the other members are still
// read. A file that cannot be read, holds no object (an array, plain text) or is larger than 1 MiB gives
// no members and a problem saying why. Never changes the file.
MemberRead read_members(const QString& path);

// Gives the file at `path` a second name beside it, "<path>.bad" (or "<path>.bad.2", ... when that is taken),
// without reading it, so that a file the program cannot use is kept for the user before the program writes or
// removes `path`. Falls back to a copy where the file system has no hard links. Returns the new name, or
// empty (nothing changed) when neither works.
QString keep_aside(const QString& path);

}  // namespace pelmar::json_file
