#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

// Appearance streams for the annotations the editor writes. Another viewer draws an annotation from its
// appearance stream when it has one, and only guesses (or draws nothing) without it; so every annotation the
// editor writes carries one that draws what the editor's own view shows. The content is in page space (the
// stream's bounding box is the annotation's rectangle, so no matrix is needed). Pure text building: no engine
// call, any thread.
namespace pelmar::detail {

// What one appearance is drawn from, in page space, y up.
struct AppearanceSpec {
    int subtype = 0;                  // engine subtype (FPDF_ANNOT_*)
    QRectF rect;                      // the annotation's rectangle, normalised
    QColor color{0, 0, 0};            // stroke (or fill of a highlight or note)
    QColor interior;                  // fill of a square or circle; invalid: not filled
    bool translucent = false;         // draw through the stream's "/GS" graphics state (the annotation's CA)
    double width = 1.0;               // line width of strokes and borders
    QList<QList<QPointF>> strokes;    // ink strokes
};

// The content stream that draws `spec`; empty for a subtype without one (the caller writes none, and other
// viewers build their own from the annotation's keys, as for FreeText with its /DA).
QByteArray appearance_content(const AppearanceSpec& spec);

// The /DA text of a text box: the standard font for `family` (Helvetica, Times or Courier, bold and italic
// variants; Helvetica for any other family), `size` points (at least 1) and the text colour.
QString default_appearance(const QString& family, double size, bool bold, bool italic, const QColor& color);

// What a /DA text names, read back: the family (Helvetica, Times or Courier by the font's name), bold,
// italic, size and text colour (black without a colour operator).
struct DefaultAppearance {
    QString family;
    double size = 12;
    bool bold = false;
    bool italic = false;
    QColor color{0, 0, 0};
};
// Nothing when the text sets no font and size ("/Name size Tf").
std::optional<DefaultAppearance> read_default_appearance(const QString& da);

// The colour of the first colour operator ("r g b RG" or "r g b rg") of an appearance content; nothing when
// there is none.
std::optional<QColor> first_colour(const QString& content);

// The arrowhead strokes drawn at `to` for a line from `from`: two strokes of `length` points, 30 degrees
// either side of the line, as the editor draws an arrow. Empty when the points coincide.
QList<QList<QPointF>> arrow_head(const QPointF& from, const QPointF& to, double length);

}  // namespace pelmar::detail
