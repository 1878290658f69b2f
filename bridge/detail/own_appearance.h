#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <optional>

#include "bridge/detail/annotation_styles.h"
#include "bridge/pdfium/engine_api.h"

class QPainter;

// Annotations that come without an appearance stream and that the engine draws nothing for (Line, Polygon,
// PolyLine, Stamp, Caret, FileAttachment) or draws unlike other viewers (FreeText, whose text it centres):
// the page image gets them from our own painter, drawn from their dictionaries as other viewers draw them.
// Reading calls the engine (the caller holds pelmar::engine::EngineLock); painting is plain Qt.
namespace pelmar::detail {

// Bits of an annotation's /F.
inline constexpr int kAnnotHidden = 2;
inline constexpr int kAnnotPrint = 4;
inline constexpr int kAnnotNoView = 32;

// Whether an annotation with /F `flags` is drawn: never when hidden; on paper only with the print flag; on
// screen unless it is marked no-view.
bool annotation_shows(int flags, bool printing);

// Whether the page image draws an annotation of `subtype` with our own painter when it has no appearance.
bool painted_without_appearance(int subtype);

// What our painter needs of one annotation, in page space (y up).
struct OwnDrawn {
    int subtype = 0;
    QRectF rect;                 // normalised /Rect
    QColor color;                // /C; invalid when the annotation has none
    QColor interior;             // /IC; invalid when the annotation has none
    double opacity = 1.0;        // /CA
    double width = 1.0;          // border or line width (/Border, /BS), 1 without one
    QList<QPointF> points;       // /L (two points) or /Vertices
    LineEnding start = LineEnding::None;  // /LE of a Line or PolyLine: at the first point
    LineEnding end = LineEnding::None;    // and at the last
    QList<double> dashes;                 // dash and gap lengths in points; empty: solid
    // The dictionary has /LE, /BS or /Border (which may end in a dash array), which only the file's own
    // reading gives in full (detail/annotation_styles.h);
    // `unique_name` is its /NM, to find it there.
    bool styled_in_file = false;
    QString unique_name;
    QString contents;            // FreeText's text
    QString name;                // /Name of a Stamp or FileAttachment icon
    double font_size = 12;       // from /DA
    QColor text_color{0, 0, 0};  // from /DA
};

// The annotation's drawing data; nothing when its rectangle cannot be read.
std::optional<OwnDrawn> read_own_drawn(FPDF_ANNOTATION annot, int subtype);

// The font size and text colour of a default appearance string ("0 0 1 rg /Helv 14 Tf"); `size` and `color`
// keep their values for the parts the string lacks.
void parse_default_appearance(const QString& da, double& size, QColor& color);

// Takes the file's style for `a` (width, line endings, dashes) when it has one.
void apply_style(OwnDrawn& a, const AnnotationStyle& style);

// Draws `a` onto `painter`, whose device is the page image; `page_to_device` maps page space onto it.
void paint_own_drawn(QPainter& painter, const QTransform& page_to_device, const OwnDrawn& a);

}  // namespace pelmar::detail
