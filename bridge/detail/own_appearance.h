#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPoint>
#include <QPointF>
#include <QSet>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <deque>
#include <memory>
#include <optional>

#include "bridge/detail/annotation_styles.h"
#include "bridge/pdfium/engine_api.h"

class QPainter;

// Annotations that come without an appearance stream and that the engine draws nothing for (Line, Polygon,
// PolyLine, Stamp, Caret, FileAttachment) or draws unlike other viewers (FreeText, whose text it centres;
// Square, Circle and Ink when dashed, whose dashes it starts elsewhere or leaves out):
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
    QList<QList<QPointF>> strokes;  // an Ink's /InkList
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

// The annotation's drawing data; nothing when its rectangle cannot be read. `placed_from`: the rectangle a
// moved line's or polygon's points belong to (engine_marks.h, placed_points).
std::optional<OwnDrawn> read_own_drawn(FPDF_ANNOTATION annot, int subtype,
                                       const std::optional<QRectF>& placed_from = std::nullopt);

// The font size and text colour of a default appearance string ("0 0 1 rg /Helv 14 Tf"); `size` and `color`
// keep their values for the parts the string lacks.
void parse_default_appearance(const QString& da, double& size, QColor& color);

// The appearance content of a text box, in page space, from its own keys: its /C as background, its border
// in the text colour, and its /Contents in the font, size and colour its /DA names, laid out as our painter
// lays out a text box without an appearance. The text is written as filled glyph outlines, so the stream
// needs no font resource and every viewer draws it alike; without a QGuiApplication (no font database) it has
// no text. Empty when the rectangle cannot be read. The caller holds the engine lock.
QByteArray free_text_appearance(FPDF_ANNOTATION annot);

// Takes the file's style for `a` (width, line endings, dashes) when it has one.
void apply_style(OwnDrawn& a, const AnnotationStyle& style);

// Draws `a` onto `painter`, whose device is the page image; `page_to_device` maps page space onto it.
void paint_own_drawn(QPainter& painter, const QTransform& page_to_device, const OwnDrawn& a);

// Our painted annotations kept as small images, one per annotation and mapping: a page image drawn again at
// the same scale (another tile of the page, or the page asked for again once the viewer let its picture go)
// composes them instead of painting their strokes, arrows and text again. An annotation is kept from its
// second drawing at a scale on, so a scale drawn once costs no more than painting. An annotation is found by everything
// its painting reads and by the mapping up to whole pixels of shift, so a changed annotation, scale or style
// is painted anew. Any thread.
// One annotation's share of a page image: a picture to lay at `at` (null when nothing shows), or, when
// `straight`, too large to keep as a picture and painted straight onto the page.
struct OwnLayer {
    QPoint at;
    QImage image;
    bool straight = false;
};

// Where an annotation's painting lands on a page image, and what its picture is kept by.
struct OwnPlace {
    QRect area;      // device pixels, whole
    QByteArray key;  // empty when the painting is not kept (outside the image, or too large)
    bool shows = false;
    bool straight = false;  // too large to keep: painted straight onto the page
};

// Rows of a picture lent for painting one annotation's picture: `painter` paints on an image (`bits`, of
// `stride` bytes a row) at least as wide as the picture, whose rows from `row` down, as many as the picture
// has, are the borrower's.
struct OwnSheet {
    QPainter* painter = nullptr;
    uchar* bits = nullptr;
    qsizetype stride = 0;
    int row = 0;
};

class OwnDrawnCache {
public:
    explicit OwnDrawnCache(qint64 budget_bytes = 32ll << 20) : budget_(budget_bytes) {}
    OwnDrawnCache(const OwnDrawnCache&) = delete;
    OwnDrawnCache& operator=(const OwnDrawnCache&) = delete;

    // Where `a` lands on a device of `device`'s size mapped by `page_to_device`.
    static OwnPlace place(const QTransform& page_to_device, const QRect& device, const OwnDrawn& a);

    // Draws `a` onto `painter` (whose device is the page image, untransformed) as paint_own_drawn does;
    // nothing when it lies outside the device.
    void paint(QPainter& painter, const QTransform& page_to_device, const OwnDrawn& a);
    // The same for `a` at `place` (from place() for the painter's device).
    void paint(QPainter& painter, const OwnPlace& place, const QTransform& page_to_device, const OwnDrawn& a);
    // `a`'s picture at `place`: the kept one, or painted now (and kept from its second drawing on), on
    // `sheet` when given (the picture returned shows the sheet; a copy is kept). Any thread, beside other
    // callers.
    OwnLayer layer(const OwnPlace& place, const QTransform& page_to_device, const OwnDrawn& a,
                   const OwnSheet* sheet = nullptr);
    // The picture kept for `place`, or null (also when nothing is kept for it yet); counts as no drawing.
    QImage find(const OwnPlace& place);
    // Forgets every image (another document).
    void clear();

private:
    // The kept picture of `key`, or null; a key not seen before is noted as seen (`first` set).
    QImage kept(const QByteArray& key, bool& first);
    void keep(const QByteArray& key, const QImage& image);

    QMutex mutex_;
    QSet<QByteArray> seen_;  // drawn once, not kept yet
    QHash<QByteArray, QImage> images_;
    std::deque<QByteArray> order_;  // keys, oldest first: the first to go when over budget
    qint64 bytes_ = 0;
    qint64 budget_;
};

class PaintingThread;

// A page's annotations for our own painter, begun on a second thread while the engine draws the page (our
// painting needs neither the engine nor the document) and laid onto the page image after. A page drawn again
// finds its pictures kept and asks for no thread. The thread that lays them never waits for the other: what
// the other has not finished by then (it may be off the processor on a busy machine) it paints straight onto
// the page.
class OwnLayers {
public:
    // Begins on `beside`, if it waits for work and something needs painting (none: all is painted at
    // finish).
    OwnLayers(std::shared_ptr<OwnDrawnCache> cache, QList<OwnDrawn> annotations,
              const QTransform& page_to_device, const QSize& device, PaintingThread* beside);
    // Leaves what the other thread has not begun unpainted; waits for nothing (the other thread holds what it
    // paints with).
    ~OwnLayers();
    OwnLayers(const OwnLayers&) = delete;
    OwnLayers& operator=(const OwnLayers&) = delete;

    // Whether the second thread was asked to paint.
    bool painting_beside() const { return beside_; }

    // Lays every annotation onto `painter` (whose device is the page image, untransformed), in the page's
    // order; once.
    void finish(QPainter& painter);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    bool beside_ = false;
};

}  // namespace pelmar::detail
