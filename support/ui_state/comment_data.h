#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

namespace pelmar::ui::panels {

// One comment as the comment list shows it. A plain value: the UI state store only carries it through its
// comment signals and never reads a field; the comment panel and the wiring read id, page, type, author and text.
struct CommentData {
    int id = 0;
    int page = 0;        // shown as carried; nothing is added to it
    QString type;        // kind of comment as text; carried, not shown
    QString author;      // empty is shown as "Unknown" by the panel
    QString text;
    QDateTime created;   // carried, not shown
    QDateTime modified;  // carried, not shown
    bool resolved = false;
};

}  // namespace pelmar::ui::panels

Q_DECLARE_METATYPE(pelmar::ui::panels::CommentData)
