#pragma once

#include <QColor>
#include <QString>

// The one table of annotation type names and engine subtypes that writing, reading and deleting share.
namespace pelmar::detail {

// Engine subtype for a type name, matched exactly: the names the reader produces ("Highlight", "Text", "Ink",
// "PolyLine", ...) plus the writing aliases "Sticky" (Text), "rect" (Square), "circle" and "ellipse" (Circle),
// "line" and "arrow" (Line). 0 for any other name, the empty one included.
int subtype_for_name(const QString& type);

// Subtype to write for a type name: subtype_for_name, or Highlight for a name outside the table.
int subtype_for_writing(const QString& type);

// The reader's name of an engine subtype; "Unknown" for codes without one.
QString name_for_subtype(int subtype);

// Types the reader leaves out of its result (links, popups, form widgets and the like).
bool is_left_out(const QString& name);

// Highlight, Underline, Squiggly and StrikeOut: written with quad points and an interior colour.
bool is_text_markup(int subtype);

// Colour the reader reports for an annotation whose own colour cannot be read or sampled.
QColor default_colour(int subtype);

// The annotation types the program tells apart when drawing and editing: the reader's names plus the tool
// names that look different from their engine subtype in the viewer ("Ellipse" and "Circle" are both Circle
// in a file, "Arrow" a Line, "Pen" an Ink, "Sticky" a Text, "TextBox" a FreeText, "Rect" a Square).
enum class AnnotationKind {
    Other,
    Highlight,
    Underline,
    Squiggly,
    StrikeOut,
    Text,
    Sticky,
    FreeText,
    TextBox,
    Cloud,
    Square,
    Rect,
    Circle,
    Ellipse,
    Line,
    Arrow,
    Polygon,
    PolyLine,
    Ink,
    Pen,
};

// The kind of a type name, matched without regard to case ("sticky" and "Sticky" alike); Other for any other
// name, the empty one included. Parse a name once where it enters and compare kinds afterwards.
AnnotationKind kind_for_name(const QString& type);

}  // namespace pelmar::detail
