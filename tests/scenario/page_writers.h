#pragma once

#include <QString>

#include "tests/scenario/scenario.h"

// The window's ways of writing the open document, or pages of it, to a file, each driven as a user drives
// it (keys, menus and toolbar buttons through the X server, the choosers and dialogs answered from the
// prompts seam). Each waits until the file it writes is in place and answers its path; an empty string (or
// false) when it did not come within the wait.
namespace pelmar::scenario {

// Save As (Ctrl+Shift+S) to `copy`.
bool save_as(Scenario& s, const QString& copy);
// Print (Ctrl+P) of every page to the PDF file `out`.
bool print_to(Scenario& s, const QString& out);
// File › Export › Pages as PDF… of the current page to `out`: the export dialog's file chosen through its
// Choose… button (the chooser answered with `out`), its other choices as they come, then OK.
bool export_pages_as_pdf(Scenario& s, const QString& out);
// The Document Ops toolbar's Extract, the dialog's own Extract button with its other choices as they come:
// the file written for the current page (in a folder whose name ends in "_extracted").
QString extract_current_page(Scenario& s);
// File › Document Operations › Split to Files… into `folder` with the file name prefix `prefix`: the file of
// the first page.
QString split_to_files(Scenario& s, const QString& folder, const QString& prefix);
// The Document Ops toolbar's Duplicate on the current page; true once the viewer holds one page more.
bool duplicate_current_page(Scenario& s);

}  // namespace pelmar::scenario
