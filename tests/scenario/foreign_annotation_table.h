#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "tests/scenario/scenario.h"

// One table of edits of annotations a file brought with it (a Line with /LE and /BS, a Polygon, a PolyLine, a
// Square and a Circle with /BE and a dash, a Caret, an Ink, a Stamp with /Name and its own /AP, a FreeText
// with /DS /RC /IT, a Text note with /Name and /F 28, a Highlight) × each edit, made through the real window
// and saved with Ctrl+S. After the save every annotation of the page, in its drawing order, has every key it
// had (values resolved, appearances by content) except the keys the edit is about: none after an undo, the
// place after a move, the place and the appearance after a resize; a redone deletion leaves the page without
// the annotation and its pop-up and everything else as it was; a duplicate adds, last, a copy with every key
// of the original but its place, shifted, and what names the original alone (name, dates, pop-up, reply
// link); a rectangle drawn beside them is listed after them, every one of them as it was; a filled text
// field changes its value and its appearance alone. The rows run in more than one executable, so that each
// stays short.
namespace pelmar::scenario::foreign {

enum class Edit {
    DeleteUndo,
    DeleteUndoRedo,
    Move,
    MoveUndo,
    Resize,
    ColourUndo,  // Change Color, Ctrl+S, then Ctrl+Z
    Duplicate,
    DuplicateUndo,
    DuplicateUndoRedo,
    DuplicateOfCopy,  // Duplicate, then Duplicate on the copy
    Add,              // a rectangle drawn with the Rectangle tool in empty space beside the file's own
    FormValue,        // a new value for FileForm's text field (the file needs `form`)
};

// How a row names `edit` ("move", "add a rectangle", ...).
QString edit_name(Edit edit);

// Adds the rows of `edits` for every kind they apply to (a resize not to a note's icon nor to a markup over
// text) to the current data function: columns "kind" and "edit", rows named "<kind>: <edit>".
void add_rows(const QList<Edit>& edits);

// add_rows for the kinds named in `only` ("Polygon", "Caret", ...) alone.
void add_rows(const QList<Edit>& edits, const QStringList& only);

// The row number of the kind named `name` ("Polygon", ...) for run_row; -1 for none.
int kind_named(const QString& name);

// How a row's file reaches the window: as the table writes it, or rewritten by qpdf with object and
// cross-reference streams and/or encrypted (`encryption`: qpdf's options, "--encrypt" and what follows, with
// the empty user password), and signed by another program (pdfsig), which makes a save an update after the
// signed bytes.
// With `form`, the page also carries a text field without an appearance of its own (listed last, the
// /AcroForm naming it) and a crop box.
struct FileForm {
    bool streams = false;
    bool signed_file = false;
    QStringList encryption;
    bool form = false;
};

// How the edited document reaches the file that is checked: Ctrl+S over the file, Save As to a new file,
// Extract Pages of the page, Split to Files (its first file), Print to a PDF file, Duplicate Page and then
// Ctrl+S (the first page checked), or File › Export › Pages as PDF of the current page.
enum class Writer { Save, SaveAs, ExtractPages, SplitToFiles, PrintToFile, DuplicatePageThenSave, ExportPdf };
QString writer_name(Writer writer);

// Runs one row in the window of `s`: writes the kind's file, opens it, makes the edit, writes it with
// `writer`, and checks the written file (a signed one also for its signed bytes kept as they were, its
// signature valid and qpdf's check passed). A failure is reported through QTest and ends the row.
void run_row(Scenario& s, int kind, Edit edit, FileForm form = {}, Writer writer = Writer::Save);

// Where annotation `after` differs from `before` (dictionaries as qpdf --json gives them), outside `free` (keys
// that may differ) and, inside its appearance streams' dictionaries, outside `free_in_appearance`: one line
// per key, "key: before -> after"; empty when alike.
QStringList differences(const QJsonObject& before, const QJsonObject& after, const QSet<QString>& free,
                        const QSet<QString>& free_in_appearance);

// Where the written PDF `written` holds, in any object (object streams unpacked, stream dictionaries
// included), a dictionary key that no object of `original` holds; empty when none.
QStringList keys_not_in(const QString& original, const QString& written);

// The kinds of the table, by index: how many, each one's name, its annotation's /Rect (page space,
// normalised) and a page point on its stroke or face.
int kind_count();
QString kind_name(int kind);
QRectF kind_rect(int kind);
QPointF kind_grip(int kind);
// Writes the file of `kind` (its annotation first, with its own appearance and pop-up, then a neighbour's
// square; with `form`, then FileForm's text field) at `pdf`.
bool write_kind_file(int kind, const QString& pdf, bool form = false);
// Right-clicks `pdf_point` on the page and clicks `entry` in the menu `submenu` of the menu that opens.
bool choose_from_submenu(Scenario& s, QPointF pdf_point, const QString& submenu, const QString& entry);

}  // namespace pelmar::scenario::foreign
