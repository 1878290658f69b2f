#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

// Small files as other programs make them, with the parts our engine reads unlike other viewers: a form
// designer's form (an AcroForm that also carries /XFA), a file behind a print spooler's job header (its
// cross-reference offsets point short of the objects, its header sits past the first kilobyte), an AES-256
// file whose empty user password opens it but whose /P disagrees with /Perms, and text other viewers copy
// unlike the engine: a character beyond the BMP, a Type 3 font known only by its glyph names, and text that
// lives in form fields. Each file is well-formed apart from what it is there to show.
namespace pelmar::test {

// One field of xfa_form_pdf as the page shows it.
struct ShownField {
    QString name;   // its /T
    QRectF rect;    // its widget's /Rect (several buttons of a radio group: the chosen one's), points, y up
    QString shows;  // the text its appearance shows, empty for boxes and buttons
};

// A Letter page with labels and six filled fields, each with its appearance: a text field "Name" (Jenny
// Hollis), a comb field "Code" (six cells, AB1234), a list box "Colours" with Green and Yellow chosen of
// four, a combo box "Country" (Norway), a checked box "Agree" and a radio group "Size" with M chosen of S, M
// and L. The AcroForm has /XFA beside its /Fields, as designers save their forms.
QByteArray xfa_form_pdf();
// The fields of xfa_form_pdf, in that order.
QList<ShownField> xfa_form_fields();

// A one-page letter ("Quarterly report, page one.") preceded by a printer job header longer than a kilobyte,
// as a spooler left it: the cross-reference table counts from the PDF header, so every offset falls short.
QByteArray spooled_pdf();
// The same for a long report of `pages` pages ("Quarterly report, page <n>."): qpdf takes a while over it.
QByteArray spooled_pdf(int pages);
// A two-page letter ("Quarterly report, page one.", "… page two.") whose first bytes are a mail gateway's
// banner where the "%PDF-" header line belongs: the header is gone, the objects and the cross-reference table
// are intact (the pdf.js file bug1606566 is such a file). poppler, mupdf and qpdf read it; the engine refuses
// it.
QByteArray headerless_pdf();
// What a spooler leaves of a file that never made it: its job header, "%PDF-1.4" and nothing readable after
// it. Neither the engine nor qpdf can read it.
QByteArray spooled_wreck_pdf();

// Writes a copy of the PDF at `source` to `out` encrypted with AES-256 (revision 6) by the qpdf program:
// with `user_password` empty, /P is then changed so that it disagrees with /Perms (a writer's slip other
// readers pass over). False (with qpdf's complaint in `error`) when qpdf fails.
bool write_aes256_pdf(const QString& source, const QString& out, const QByteArray& user_password,
                      QString* error = nullptr);

// "Signed by Yoshida 𠮷" with the last character from a CID font whose /ToUnicode gives it as a surrogate
// pair. The font is not embedded, and the glyph the engine's stand-in font has for it draws nothing.
QByteArray astral_text_pdf();
// The same line with 𠮷 drawn (a Type 3 font whose one glyph is a block, its /ToUnicode giving the surrogate
// pair), alone in its text piece.
QByteArray astral_drawn_text_pdf();
// "Lorem ipsum dolor sit amet" in a Type 3 font without /ToUnicode whose /Differences name each glyph by its
// letter, the codes being the letters' codes less 28 (no Unicode at all).
QByteArray glyph_named_type3_pdf();

}  // namespace pelmar::test
