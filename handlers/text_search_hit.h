#pragma once

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>

namespace pelmar {

// One match of a text search, made by the search handler and read by the find panel (page, context) and the
// page viewer (page, start, length). Character positions use the numbering of the page's text page (the
// viewer's TextLayer). `bbox` and `text` stay empty. (Named apart from the bridge's SearchHit, a page-and-box
// record of IPdfBridge::search.)
struct TextSearchHit {
    int page = 0;
    int start = 0;
    int length = 0;
    QRectF bbox;
    QString text;
    QString context;  // up to 30 characters of page text on each side, line breaks as spaces, trimmed
};

}  // namespace pelmar

// Its members move as bytes: a list of a document's hits grows by one reallocation, not by moving each hit.
Q_DECLARE_TYPEINFO(pelmar::TextSearchHit, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(pelmar::TextSearchHit)
