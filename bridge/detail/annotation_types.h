#pragma once

#include <QColor>
#include <QString>

// The one table of annotation type names and engine subtypes that writing, reading and deleting share. Each
// row is a name, its engine subtype and what each operation may do with it; the reader's names come first,
// then the writing aliases.
namespace pelmar::detail {

// Engine subtype for a type name, matched exactly: the reader's names ("Highlight", "Text", "Link",
// "PolyLine", ...) plus the writing aliases "Sticky" (Text), "rect" (Square), "circle" and "ellipse"
// (Circle), "line" and "arrow" (Line). 0 for any other name, the empty one included.
int subtype_for_name(const QString& type);

// Subtype to write for a type name: the subtypes the editor writes (text markup, Text, FreeText, Ink, Square,
// Circle, Line, Polygon, Stamp) by name or alias; Highlight for every other name, "Link", "Popup", "Widget"
// and the empty name included, so a write never makes an annotation the reader hides or the engine refuses.
int subtype_for_writing(const QString& type);

// Subtype that deleting by type name removes; 0 (remove nothing) for a name outside the table and for links,
// popups and form fields, which are part of the document rather than annotations the user made.
int subtype_for_deleting(const QString& type);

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
