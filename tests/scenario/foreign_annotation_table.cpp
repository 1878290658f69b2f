// The table of edits of annotations a file brought with it, written by another program, made through the
// real window (Select tool, context menu, keys and drags sent through the X server) and saved with Ctrl+S.
// The saved file is read with qpdf (every value resolved, appearance streams by their decoded content) and
// compared, annotation by annotation and key by key, with the file as it was opened: only the keys the edit
// is about may differ.
#include <QTest>

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "app/composition.h"
#include "bus/command_router.h"
#include "handlers/tool_command_ids.h"
#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/foreign_annotation_table.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/page_writers.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/toolbar/mode_toolbars.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::scenario::foreign {

namespace {

namespace test = pelmar::test;

// The kinds as other programs write them: the annotation (object 5) with its own appearance (object 6) and,
// for a comment, its pop-up; listed after them, an untouched square of someone else's.
struct Kind {
    const char* name;
    QByteArray dict;        // the annotation's entries, without /AP and /Popup
    QByteArray look_dict;   // its appearance stream's entries besides /Length
    QByteArray look;        // and its content
    bool popup;             // whether it has a pop-up
    QPointF grip;           // a page point on the annotation's stroke or face
    bool resizable = true;  // whether its box can be resized (not a note's icon nor a markup over text)
};

QByteArray stream(const QByteArray& dict, const QByteArray& data) {
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

const QByteArray kNeighbour =
    "<< /Type /Annot /Subtype /Square /Rect [480 60 560 110] /C [0 0.5 0] /F 4 /NM (neighbour) "
    "/T (Someone else) >>";

// The objects from 5 on and the page's /Annots for `kind`.
std::pair<QList<QByteArray>, QByteArray> objects_of(const Kind& kind) {
    QByteArray annot = "<< /Type /Annot " + kind.dict + " /AP << /N 6 0 R >>";
    QList<QByteArray> objects{{}, stream(kind.look_dict, kind.look)};
    QByteArray annots = "[5 0 R";
    if (kind.popup) {
        annot += " /Popup 7 0 R";
        objects << "<< /Type /Annot /Subtype /Popup /Rect [400 600 580 700] /Parent 5 0 R /Open false >>";
        annots += " 7 0 R";
    }
    objects[0] = annot + " >>";
    objects << kNeighbour;
    annots += " " + QByteArray::number(4 + objects.size()) + " 0 R]";
    return {objects, annots};
}

QList<Kind> kinds() {
    return {
        {"Line",
         "/Subtype /Line /Rect [95 395 305 505] /L [100 400 300 500] /LE [/OpenArrow /ClosedArrow] "
         "/BS << /W 2 /S /D /D [4 2] >> /C [1 0 0] /IC [0 0 1] /F 4 /NM (line-1) /T (Other) /Subj (Line) "
         "/Contents (A line) /M (D:20250102030405Z) /RC (<body><p>A line</p></body>)",
         "/Type /XObject /Subtype /Form /BBox [95 395 305 505]",
         "1 0 0 RG 2 w [4 2] 0 d 100 400 m 300 500 l S",
         true,
         {200, 450}},
        {"Polygon",
         "/Subtype /Polygon /Rect [350 350 550 500] /Vertices [360 360 540 360 450 490] /C [0 0.5 0] "
         "/IC [1 1 0] /BS << /W 3 >> /BE << /S /C /I 1 >> /F 4 /NM (polygon-1) /T (Other) /Subj (Polygon) "
         "/Contents (A polygon)",
         "/Type /XObject /Subtype /Form /BBox [350 350 550 500]",
         "1 1 0 rg 0 0.5 0 RG 3 w 360 360 m 540 360 l 450 490 l h B",
         true,
         {450, 361}},
        {"PolyLine",
         "/Subtype /PolyLine /Rect [100 100 300 250] /Vertices [110 110 200 240 290 110] /LE [/None /Circle] "
         "/BS << /W 2 >> /C [0 0 1] /F 4 /NM (polyline-1) /T (Other) /Contents (A polyline)",
         "/Type /XObject /Subtype /Form /BBox [100 100 300 250]",
         "0 0 1 RG 2 w 110 110 m 200 240 l 290 110 l S",
         true,
         {155, 175}},
        {"Square",
         "/Subtype /Square /Rect [100 550 300 700] /C [0 0 1] /IC [0.9 0.9 1] /BS << /W 2 /S /D /D [3 3] >> "
         "/BE << /S /C /I 1 >> /RD [5 5 5 5] /F 4 /NM (square-1) /T (Other) /Contents (A square)",
         "/Type /XObject /Subtype /Form /BBox [0 0 200 150]",
         "0.9 0.9 1 rg 0 0 1 RG 2 w [3 3] 0 d 5 5 190 140 re B",
         true,
         {200, 625}},
        {"Circle",
         "/Subtype /Circle /Rect [350 550 550 700] /C [1 0 0] /IC [1 0.9 0.9] /BS << /W 2 /S /D /D [3 3] >> "
         "/BE << /S /C /I 1 >> /RD [5 5 5 5] /F 4 /NM (circle-1) /T (Other) /Contents (A circle)",
         "/Type /XObject /Subtype /Form /BBox [0 0 200 150]",
         "1 0.9 0.9 rg 1 0 0 RG 2 w [3 3] 0 d 5 75 m 5 115 50 145 100 145 c 150 145 195 115 195 75 c "
         "195 35 150 5 100 5 c 50 5 5 35 5 75 c h B",
         true,
         {450, 625}},
        {"Caret",
         "/Subtype /Caret /Rect [300 300 330 330] /C [0 0 1] /RD [1 1 1 1] /Sy /P /F 4 /NM (caret-1) "
         "/T (Other) /Contents (insert)",
         "/Type /XObject /Subtype /Form /BBox [0 0 30 30]",
         "0 0 1 rg 1 1 m 15 29 l 29 1 l h f",
         true,
         {315, 310}},
        {"Ink",
         "/Subtype /Ink /Rect [100 300 260 380] /InkList [[110 310 150 370 190 310 250 370]] /C [0.5 0 0.5] "
         "/BS << /W 3 >> /F 4 /NM (ink-1) /T (Other) /Contents (A stroke)",
         "/Type /XObject /Subtype /Form /BBox [100 300 260 380]",
         "0.5 0 0.5 RG 3 w 1 J 110 310 m 150 370 l 190 310 l 250 370 l S",
         true,
         {130, 340}},
        {"Stamp",
         "/Subtype /Stamp /Rect [350 200 500 260] /Name /Approved /C [1 0 0] /F 4 /NM (stamp-1) /T (Other) "
         "/Contents (Approved)",
         "/Type /XObject /Subtype /Form /BBox [0 0 150 60] /Resources << /Font << /F9 << /Type /Font "
         "/Subtype /Type1 /BaseFont /Helvetica-Bold >> >> >>",
         "0 0.6 0 rg 0 0 150 60 re f 1 1 1 rg BT /F9 24 Tf 10 20 Td (APPROVED) Tj ET",
         true,
         {425, 230}},
        {"FreeText",
         "/Subtype /FreeText /Rect [150 450 400 500] /Contents (Totals are due Friday) "
         "/DA (/Helv 12 Tf 0 0 1 rg) /DS (font: Helvetica 12pt; color: #0000FF) "
         "/RC (<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>Totals are due "
         "Friday</p></body>) /IT /FreeTextTypewriter /Q 0 /F 4 /NM (freetext-1) /T (Other)",
         "/Type /XObject /Subtype /Form /BBox [0 0 250 50] /Resources << /Font << /Helv << /Type /Font "
         "/Subtype /Type1 /BaseFont /Helvetica >> >> >>",
         "BT 0 0 1 rg /Helv 12 Tf 4 30 Td (Totals are due Friday) Tj ET",
         false,
         {275, 475}},
        {"Text",
         "/Subtype /Text /Rect [200 400 220 420] /Name /Comment /F 28 /C [1 1 0] /Contents (A note) "
         "/T (Other) /NM (note-1) /Open false",
         "/Type /XObject /Subtype /Form /BBox [0 0 20 20]",
         "1 1 0 rg 0 0 20 20 re f 0 G 1 w 3 14 m 17 14 l 3 9 m 17 9 l S",
         true,
         {210, 410},
         false},
        {"Highlight",
         "/Subtype /Highlight /Rect [70 695 300 715] /QuadPoints [72 714 298 714 72 696 298 696] /C [1 1 0] "
         "/CA 0.5 /F 4 /NM (highlight-1) /T (Other) /Contents (marked)",
         "/Type /XObject /Subtype /Form /BBox [70 695 300 715] /Group << /S /Transparency >> "
         "/Resources << /ExtGState << /G0 << /BM /Multiply /CA 0.5 /ca 0.5 >> >> >>",
         "/G0 gs 1 1 0 rg 72 696 226 18 re f",
         true,
         {150, 705},
         false},
    };
}

}  // namespace

QString edit_name(Edit edit) {
    switch (edit) {
        case Edit::DeleteUndo:
            return QStringLiteral("delete, undo");
        case Edit::DeleteUndoRedo:
            return QStringLiteral("delete, undo, redo");
        case Edit::Move:
            return QStringLiteral("move");
        case Edit::MoveUndo:
            return QStringLiteral("move, undo");
        case Edit::Resize:
            return QStringLiteral("resize");
        case Edit::ColourUndo:
            return QStringLiteral("change color, save, undo");
        case Edit::Duplicate:
            return QStringLiteral("duplicate");
        case Edit::DuplicateUndo:
            return QStringLiteral("duplicate, undo");
        case Edit::DuplicateOfCopy:
            return QStringLiteral("duplicate, duplicate the copy");
        case Edit::DuplicateUndoRedo:
            return QStringLiteral("duplicate, undo, redo");
        case Edit::Add:
            return QStringLiteral("add a rectangle");
        case Edit::FormValue:
            return QStringLiteral("fill the text field");
    }
    return {};
}

namespace {

// The keys a move is about: the rectangle and the points drawn in it; its appearance keeps its content and
// may only be placed anew.
const QSet<QString> kPlaceKeys{"/Rect", "/L", "/Vertices", "/QuadPoints", "/InkList", "/CL"};
const QSet<QString> kAppearancePlaceKeys{"/BBox", "/Matrix"};
// The keys that name an annotation alone, which its copy does not take: its name, dates, pop-up, reply link
// and place in the structure tree.
const QSet<QString> kOwnKeys{"/NM", "/M", "/CreationDate", "/Popup", "/IRT", "/StructParent"};
// How far Duplicate puts the copy, in points.
constexpr double kCopyShift = 10.0;
// Where the added rectangle is drawn: empty space beside every kind's annotation, its pop-up, the neighbour
// and the text field.
const QRectF kAddedBox(QPointF(400, 280), QPointF(470, 330));
// The text field's name and the value it is given.
const QString kFieldName = QStringLiteral("reference");
const QString kFilledValue = QStringLiteral("Q4-02");

// A saved file as qpdf reads it, with stream data decoded.
class SavedFile {
public:
    explicit SavedFile(const QString& pdf) {
        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"),
                   {QStringLiteral("--json=2"), QStringLiteral("--json-stream-data=inline"),
                    QStringLiteral("--decode-level=generalized"), QStringLiteral("--"), pdf});
        if (!qpdf.waitForFinished(30000) || (qpdf.exitCode() != 0 && qpdf.exitCode() != 3)) {
            error_ = QStringLiteral("qpdf failed on %1: %2")
                         .arg(pdf, QString::fromUtf8(qpdf.readAllStandardError()));
            return;
        }
        const QJsonObject json = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object();
        const QJsonArray sections = json.value("qpdf").toArray();
        if (sections.size() < 2) {
            error_ = QStringLiteral("qpdf gave no objects for %1").arg(pdf);
            return;
        }
        objects_ = sections.at(1).toObject();
        const QJsonArray pages = json.value("pages").toArray();
        if (pages.isEmpty()) {
            error_ = QStringLiteral("qpdf found no page in %1").arg(pdf);
            return;
        }
        for (const QJsonValue& page : pages) pages_ << page.toObject().value("object").toString();
    }

    QString error() const { return error_; }

    // Every annotation of page `index` (the first by default), in /Annots order, fully resolved: references
    // replaced by what they name (a back reference to the page or to another annotation by a marker),
    // streams by their dictionary and the digest of their decoded data.
    QJsonArray annotations(int index = 0) const {
        QJsonArray out;
        const QString page = pages_.value(index);
        const QJsonValue annots = resolved_ref(value_of(page).toObject().value("/Annots"));
        for (const QJsonValue& entry : annots.toArray()) out.append(resolve(entry, 0, page));
        return out;
    }

    // The catalog's /AcroForm, resolved as annotations are (its fields named, not followed); undefined when
    // the catalog has none.
    QJsonValue acro_form() const {
        const QJsonValue root = objects_.value("trailer").toObject().value("value").toObject().value("/Root");
        const QJsonObject catalog = resolved_ref(root).toObject();
        if (!catalog.contains("/AcroForm")) return QJsonValue(QJsonValue::Undefined);
        return resolve(catalog.value("/AcroForm"), 1, QString());
    }

    // Whether a key of ours or of the engine is still in the file (the clean-up after a save runs beside
    // the window).
    bool marked() const {
        const QByteArray text = QJsonDocument(objects_).toJson(QJsonDocument::Compact);
        return text.contains("/Pelmar") || text.contains("/PDFIUM_");
    }

private:
    QJsonValue value_of(const QString& ref) const {
        const QJsonObject object = objects_.value("obj:" + ref).toObject();
        if (object.contains("stream")) return object.value("stream");
        return object.value("value");
    }
    QJsonValue resolved_ref(const QJsonValue& v) const { return is_ref(v) ? value_of(v.toString()) : v; }
    static bool is_ref(const QJsonValue& v) {
        static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
        return v.isString() && reference.match(v.toString()).hasMatch();
    }
    QJsonValue resolve(const QJsonValue& v, int depth, const QString& page) const {
        if (depth > 12) return QStringLiteral("(deep)");
        if (is_ref(v)) {
            const QString ref = v.toString();
            if (ref == page) return QStringLiteral("(the page)");
            const QJsonObject object = objects_.value("obj:" + ref).toObject();
            if (object.contains("stream")) {
                const QJsonObject s = object.value("stream").toObject();
                QJsonObject dict = resolve(s.value("dict"), depth + 1, page).toObject();
                // How the data is stored is the writer's choice; what it decodes to is the appearance.
                for (const char* key : {"/Length", "/Filter", "/DecodeParms"}) dict.remove(key);
                const QByteArray data = QByteArray::fromBase64(s.value("data").toString().toLatin1());
                return QJsonObject{
                    {"dict", dict},
                    {"data",
                     QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex())}};
            }
            const QJsonValue value = object.value("value");
            // Another annotation (a pop-up's parent) is named, not followed: it is compared on its own.
            if (value.isObject() && value.toObject().value("/Type").toString() == "/Annot" && depth > 0)
                return QStringLiteral("(annotation %1)").arg(value.toObject().value("/Subtype").toString());
            return resolve(value, depth + 1, page);
        }
        if (v.isArray()) {
            QJsonArray out;
            for (const QJsonValue& item : v.toArray()) out.append(resolve(item, depth + 1, page));
            return out;
        }
        if (v.isObject()) {
            QJsonObject out;
            const QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it)
                out.insert(it.key(), resolve(it.value(), depth + 1, page));
            return out;
        }
        return v;
    }

    QJsonObject objects_;
    QStringList pages_;
    QString error_;
};

bool same_value(const QJsonValue& a, const QJsonValue& b) {
    if (a.isDouble() && b.isDouble()) return std::abs(a.toDouble() - b.toDouble()) <= 1e-3;
    if (a.isArray() && b.isArray()) {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!same_value(x.at(i), y.at(i))) return false;
        return true;
    }
    if (a.isObject() && b.isObject()) {
        const QJsonObject x = a.toObject(), y = b.toObject();
        if (x.keys() != y.keys()) return false;
        for (auto it = x.begin(); it != x.end(); ++it)
            if (!same_value(it.value(), y.value(it.key()))) return false;
        return true;
    }
    return a == b;
}

QString shown(const QJsonValue& v) {
    if (v.isUndefined()) return QStringLiteral("(none)");
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toDouble());
    const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact)).left(160);
}

// Where the point lists of `copy` are not those of `original` shifted by `shift` in both directions.
QStringList unshifted_points(const QJsonObject& original, const QJsonObject& copy, double shift) {
    QStringList out;
    auto flat = [](const QJsonValue& v) {
        QList<double> numbers;
        for (const QJsonValue& item : v.toArray()) {
            if (item.isArray())
                for (const QJsonValue& n : item.toArray()) numbers << n.toDouble();
            else
                numbers << item.toDouble();
        }
        return numbers;
    };
    for (const QString& key : kPlaceKeys) {
        const QList<double> a = flat(original.value(key)), b = flat(copy.value(key));
        if (a.size() != b.size()) {
            out << QStringLiteral("%1: %2 -> %3")
                       .arg(key, shown(original.value(key)), shown(copy.value(key)));
            continue;
        }
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (std::abs(b[i] - a[i] - shift) > 0.05) {
                out << QStringLiteral("%1 not shifted: %2 -> %3")
                           .arg(key, shown(original.value(key)), shown(copy.value(key)));
                break;
            }
        }
    }
    return out;
}

void settle() {
    scenario::XInput::settle(400);
}
bool key(Scenario& s, const char* keys) {
    const bool sent = s.input().key(QKeySequence(QString::fromLatin1(keys)));
    settle();
    return sent;
}
// The file at `pdf` as a save left it: the clean-up after a save runs beside the window, and the file
// is final once it holds no key of ours.
bool final_file(const QString& pdf, std::unique_ptr<SavedFile>& saved) {
    const bool done = Scenario::wait([&] {
        saved = std::make_unique<SavedFile>(pdf);
        return saved->error().isEmpty() && !saved->marked();
    });
    if (!done) qWarning() << (saved ? saved->error() : QString()) << "(or marks stay)";
    return done;
}

}  // namespace

QStringList differences(const QJsonObject& before, const QJsonObject& after, const QSet<QString>& free,
                        const QSet<QString>& free_in_appearance) {
    QStringList out;
    QStringList keys = before.keys();
    for (const QString& k : after.keys())
        if (!keys.contains(k)) keys << k;
    for (const QString& key : keys) {
        if (free.contains(key)) continue;
        QJsonValue a = before.value(key), b = after.value(key);
        if (key == QLatin1String("/AP") && !free_in_appearance.isEmpty() && a.isObject() && b.isObject()) {
            // Each stream's dictionary without the placement keys.
            auto placed_out = [&](QJsonValue ap) {
                QJsonObject o = ap.toObject();
                for (auto it = o.begin(); it != o.end(); ++it) {
                    QJsonObject s = it.value().toObject();
                    QJsonObject dict = s.value("dict").toObject();
                    for (const QString& k : free_in_appearance) dict.remove(k);
                    s.insert("dict", dict);
                    *it = s;
                }
                return QJsonValue(o);
            };
            a = placed_out(a);
            b = placed_out(b);
        }
        if (!same_value(a, b)) out << QStringLiteral("%1: %2 -> %3").arg(key, shown(a), shown(b));
    }
    return out;
}


int kind_count() {
    return int(kinds().size());
}

QString kind_name(int kind) {
    return QLatin1String(kinds().at(kind).name);
}

QRectF kind_rect(int kind) {
    static const QRegularExpression rect(QStringLiteral("/Rect \\[([-0-9. ]+)\\]"));
    const QStringList n =
        rect.match(QString::fromLatin1(kinds().at(kind).dict)).captured(1).split(QLatin1Char(' '));
    if (n.size() != 4) return {};
    return QRectF(QPointF(n[0].toDouble(), n[1].toDouble()), QPointF(n[2].toDouble(), n[3].toDouble()))
        .normalized();
}

QPointF kind_grip(int kind) {
    return kinds().at(kind).grip;
}

bool write_kind_file(int kind, const QString& pdf, bool form) {
    test::RawPage page;
    page.content = test::text_content("Dear Jenny, the quarterly report is enclosed.", 72, 700);
    auto [objects, annots] = objects_of(kinds().at(kind));
    QByteArray catalog;
    if (form) {
        // A text field as another program writes one, with no appearance: the engine makes one up to draw it.
        const QByteArray field = QByteArray::number(5 + objects.size()) + " 0 R";
        objects << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (reference) /V (Q3-17) "
                   "/Rect [420 730 560 750.5] /DA (/Helv 10 Tf 0 g) /F 4 >>";
        annots.insert(annots.size() - 1, " " + field);
        catalog = "/AcroForm << /Fields [" + field +
                  "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv << /Type /Font "
                  "/Subtype /Type1 /BaseFont /Helvetica >> >> >> >>";
        page.extra = "/CropBox [0 0 612 792] ";
    }
    page.extra += "/Annots " + annots;
    return test::write_file(pdf, test::raw_pdf({page}, catalog, objects));
}

QString writer_name(Writer writer) {
    switch (writer) {
        case Writer::Save:
            return QStringLiteral("save");
        case Writer::SaveAs:
            return QStringLiteral("save as");
        case Writer::ExtractPages:
            return QStringLiteral("extract pages");
        case Writer::SplitToFiles:
            return QStringLiteral("split to files");
        case Writer::PrintToFile:
            return QStringLiteral("print to a file");
        case Writer::DuplicatePageThenSave:
            return QStringLiteral("duplicate page, save");
        case Writer::ExportPdf:
            return QStringLiteral("export as PDF");
    }
    return {};
}

QStringList keys_not_in(const QString& original, const QString& written) {
    // Every key of every object's dictionary, nested ones and stream dictionaries included; qpdf lists the
    // objects of object streams as objects of their own.
    const auto keys_of = [](const QString& pdf, QString* error) {
        QSet<QString> keys;
        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"),
                   {QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"),
                    QStringLiteral("--decode-level=none"), QStringLiteral("--"), pdf});
        if (!qpdf.waitForFinished(60000) || (qpdf.exitCode() != 0 && qpdf.exitCode() != 3)) {
            *error = QStringLiteral("qpdf cannot read ") + pdf;
            return keys;
        }
        const QJsonArray file =
            QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value("qpdf").toArray();
        const QJsonObject objects = file.at(1).toObject();
        std::function<void(const QJsonValue&)> collect = [&](const QJsonValue& v) {
            if (v.isArray())
                for (const QJsonValue& item : v.toArray()) collect(item);
            if (!v.isObject()) return;
            const QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) {
                keys.insert(it.key());
                collect(it.value());
            }
        };
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            if (it.key() == QLatin1String("trailer")) continue;
            const QJsonObject entry = it.value().toObject();
            if (!entry.contains("stream")) {
                collect(entry.value("value"));
                continue;
            }
            // How a stream's data is stored is the writer's choice.
            QJsonObject dict = entry.value("stream").toObject().value("dict").toObject();
            for (const char* key : {"/Length", "/Filter", "/DecodeParms"}) dict.remove(key);
            collect(dict);
        }
        return keys;
    };
    QString error;
    const QSet<QString> before = keys_of(original, &error), after = keys_of(written, &error);
    if (!error.isEmpty()) return {error};
    QStringList out;
    for (const QString& key : after)
        if (!before.contains(key)) out << key;
    out.sort();
    return out;
}

namespace {

// The keys an edit may bring into a file that had none of them: an added annotation's border and opacity,
// and the form XObject keys of a field's appearance drawn anew.
QSet<QString> keys_brought_by(Edit edit) {
    switch (edit) {
        case Edit::Add:
            return {"/Border", "/CA"};
        case Edit::FormValue:
            return {"/FormType", "/Matrix"};
        default:
            return {};
    }
}

// Writes the document of the window with `writer`; the path of the file written from its first page, or
// an empty string when none came.
QString write_with(Scenario& s, Writer writer, const QString& pdf) {
    switch (writer) {
        case Writer::Save:
            return s.save_with_keys(pdf) ? pdf : QString();
        case Writer::SaveAs:
            return save_as(s, pdf + QStringLiteral("-as.pdf")) ? pdf + QStringLiteral("-as.pdf") : QString();
        case Writer::ExtractPages:
            return extract_current_page(s);
        case Writer::SplitToFiles:
            return split_to_files(s, pdf + QStringLiteral("-split"), QStringLiteral("part"));
        case Writer::PrintToFile:
            return print_to(s, pdf + QStringLiteral("-printed.pdf")) ? pdf + QStringLiteral("-printed.pdf")
                                                                     : QString();
        case Writer::DuplicatePageThenSave:
            return duplicate_current_page(s) && s.save_with_keys(pdf) ? pdf : QString();
        case Writer::ExportPdf:
            return export_pages_as_pdf(s, pdf + QStringLiteral("-exported.pdf"))
                       ? pdf + QStringLiteral("-exported.pdf")
                       : QString();
    }
    return {};
}

// The number values of `key` in the first page of `pdf`.
QList<double> page_box(const QString& pdf, const char* key) {
    const test::QpdfJson json(pdf);
    return json.ok() ? test::QpdfJson::numbers(json.page(0).value(QLatin1String(key))) : QList<double>{};
}

// What of the form and the page boxes of `original` the written `pdf` lost; empty when nothing.
QStringList form_and_boxes_lost(const QString& original, const QString& pdf) {
    QStringList lost;
    for (const char* box : {"/MediaBox", "/CropBox"})
        if (page_box(original, box) != page_box(pdf, box)) lost << QStringLiteral("the page's ") + box;
    const test::QpdfJson json(pdf);
    if (!json.ok()) return {json.error()};
    bool form = false;
    for (const QJsonObject& catalog : json.objects_where("/Type", "/Catalog"))
        form = form || catalog.contains("/AcroForm");
    if (!form) lost << QStringLiteral("the /AcroForm");
    bool field = false;
    for (const QJsonObject& f : json.objects_where("/FT", "/Tx"))
        field = field || f.value("/T").toString().contains(QLatin1String("reference"));
    if (!field) lost << QStringLiteral("the text field");
    return lost;
}

}  // namespace

// Right-clicks `pdf_point` on the page and clicks `entry` in the menu `submenu` of the menu that opens.
bool choose_from_submenu(Scenario& s, QPointF pdf_point, const QString& submenu, const QString& entry) {
    // The menus run their own event loop inside the right click: they are clicked from a timer meanwhile.
    bool chosen = false;
    int tries = 0;
    QMenu* outer = nullptr;
    QTimer poll;
    poll.setInterval(200);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || menu == outer) {
            if (++tries > 25) poll.stop();
            return;
        }
        const QString wanted = outer ? entry : submenu;
        for (QAction* a : menu->actions()) {
            if (a->text().remove('&') != wanted || !a->isEnabled()) continue;
            s.input().click(menu->mapToGlobal(menu->actionGeometry(a).center()));
            if (outer) {
                chosen = true;
                poll.stop();
            }
            outer = menu;
            return;
        }
        poll.stop();
        menu->close();
    });
    poll.start();
    s.input().click(s.on_page(pdf_point), Qt::RightButton);
    Scenario::wait([&] { return !poll.isActive(); });
    if (!chosen)
        if (QWidget* open = QApplication::activePopupWidget()) open->close();
    return chosen;
}

void add_rows(const QList<Edit>& edits) {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("edit");
    const QList<Kind> all = kinds();
    for (Edit edit : edits)
        for (int i = 0; i < all.size(); ++i)
            if (edit != Edit::Resize || all[i].resizable)
                QTest::addRow("%s: %s", all[i].name, qPrintable(edit_name(edit))) << i << int(edit);
}

void add_rows(const QList<Edit>& edits, const QStringList& only) {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("edit");
    const QList<Kind> all = kinds();
    for (Edit edit : edits)
        for (int i = 0; i < all.size(); ++i)
            if (only.contains(QLatin1String(all[i].name)))
                QTest::addRow("%s: %s", all[i].name, qPrintable(edit_name(edit))) << i << int(edit);
}

int kind_named(const QString& name) {
    const QList<Kind> all = kinds();
    for (int i = 0; i < all.size(); ++i)
        if (name == QLatin1String(all[i].name)) return i;
    return -1;
}

void run_row(Scenario& s, int kind, Edit e, FileForm form, Writer writer) {
    const Kind k = kinds().at(kind);
    QString pdf =
        s.path(QStringLiteral("%1-%2%3%4%5%6%7.pdf")
                   .arg(QLatin1String(k.name))
                   .arg(int(e))
                   .arg(form.streams ? "-streams" : "")
                   .arg(form.encryption.isEmpty() ? "" : "-encrypted")
                   .arg(form.signed_file ? "-signed" : "")
                   .arg(form.form ? "-form" : "")
                   .arg(writer == Writer::Save ? QString() : QStringLiteral("-w%1").arg(int(writer))));
    const bool rewritten = form.streams || !form.encryption.isEmpty();
    const QString written = rewritten || form.signed_file ? pdf + ".in" : pdf;
    QVERIFY(write_kind_file(kind, written, form.form));
    const QString to_sign = rewritten ? pdf + ".rewritten" : written;
    if (rewritten) {
        QStringList options;
        if (form.streams) options << "--object-streams=generate";
        options << form.encryption;
        const QString said =
            run_program("qpdf", options + QStringList{"--", written, form.signed_file ? to_sign : pdf});
        QVERIFY2(said.endsWith("exit 0"), qPrintable(said));
    }
    if (form.signed_file) QVERIFY(sign_elsewhere(s.path("signing"), to_sign, pdf));
    QByteArray signed_bytes;
    if (form.signed_file) {
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        signed_bytes = file.readAll();
    }
    const SavedFile original(pdf);
    QVERIFY2(original.error().isEmpty(), qPrintable(original.error()));
    const QString as_opened = pdf + QStringLiteral(".opened");
    QVERIFY(QFile::copy(pdf, as_opened));
    const QJsonArray before = original.annotations();
    // The file lists the edited annotation first; it is known by its name.
    const QJsonValue target_name = before.at(0).toObject().value("/NM");
    auto is_target = [&](const QJsonObject& a) { return a.value("/NM") == target_name; };

    QVERIFY(s.open(pdf));
    QVERIFY(s.click_toolbar(s.window().mode_toolbar()->select_action));
    settle();
    const QPoint grip = s.on_page(k.grip);
    std::unique_ptr<SavedFile> saved;
    if (e == Edit::DeleteUndo || e == Edit::DeleteUndoRedo) {
        s.input().click(grip);
        settle();
        QVERIFY(s.input().key(QKeySequence(Qt::Key_Delete)));
        settle();
        QVERIFY(key(s, "Ctrl+Z"));
        if (e == Edit::DeleteUndoRedo) QVERIFY(key(s, "Ctrl+Y"));
    } else if (e == Edit::Move || e == Edit::MoveUndo) {
        s.input().drag(grip, grip + QPoint(40, 30), 12);
        settle();
        if (e == Edit::MoveUndo) QVERIFY(key(s, "Ctrl+Z"));
    } else if (e == Edit::Resize) {
        s.input().click(grip);
        settle();
        // The upper right corner's handle, dragged out to the right and up.
        const QJsonArray r = before.at(0).toObject().value("/Rect").toArray();
        const QPoint corner = s.on_page(QPointF(std::max(r[0].toDouble(), r[2].toDouble()) - 2,
                                                std::max(r[1].toDouble(), r[3].toDouble()) - 2));
        s.input().drag(corner, corner + QPoint(30, -20), 12);
        settle();
    } else if (e == Edit::ColourUndo) {
        QVERIFY(choose_from_submenu(s, k.grip, "Change Color", "Blue"));
        settle();
        // The new colour reaches the file; the undo after this save must give the file's own back.
        QVERIFY(s.save_with_keys(pdf));
        QVERIFY(final_file(pdf, saved));
        const QJsonArray recoloured = saved->annotations();
        QVERIFY(!recoloured.isEmpty());
        QVERIFY2(!differences(before.at(0).toObject(), recoloured.at(0).toObject(), {}, {}).isEmpty(),
                 "the colour change did not reach the file");
        QVERIFY(key(s, "Ctrl+Z"));
    } else if (e == Edit::Add) {
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
        settle();
        s.input().drag(s.on_page(kAddedBox.topLeft()), s.on_page(kAddedBox.bottomRight()), 12);
        settle();
    } else if (e == Edit::FormValue) {
        QVERIFY2(form.form, "the file has no text field to fill");
        // The window itself offers no typing into a field: the value comes through the program's form
        // command, as a script sends it, which fills the field as the engine's own typing does.
        const pelmar::HandlerResult filled = s.program().router().issue(
            pelmar::cmd::FORM_FILL, s.viewer()->tab_id(), QStringLiteral("API"),
            {{QStringLiteral("field_name"), kFieldName}, {QStringLiteral("value"), kFilledValue}});
        QVERIFY2(filled.ok, qPrintable(filled.error));
        settle();
    } else {
        QVERIFY(s.choose_from_context_menu(k.grip, QStringLiteral("Duplicate")));
        settle();
        // The copy lies as far up and right of the original on the page.
        if (e == Edit::DuplicateOfCopy)
            QVERIFY(s.choose_from_context_menu(k.grip + QPointF(kCopyShift, kCopyShift),
                                               QStringLiteral("Duplicate")));
        if (e == Edit::DuplicateUndo || e == Edit::DuplicateUndoRedo) QVERIFY(key(s, "Ctrl+Z"));
        if (e == Edit::DuplicateUndoRedo) QVERIFY(key(s, "Ctrl+Y"));
    }
    const QString out = write_with(s, writer, pdf);
    QVERIFY2(!out.isEmpty(), qPrintable(writer_name(writer) + QStringLiteral(" wrote no file")));
    QVERIFY(final_file(out, saved));
    const QJsonArray after = saved->annotations();
    if (writer != Writer::Save || form.form) {
        QStringList foreign = keys_not_in(as_opened, out);
        const QSet<QString> brought = keys_brought_by(e);
        foreign.removeIf([&](const QString& key) { return brought.contains(key); });
        QVERIFY2(foreign.isEmpty(),
                 qPrintable(QStringLiteral("keys the file did not have: ") + foreign.join(' ')));
        const QString check = run_program("qpdf", {"--check", out});
        QVERIFY2(check.endsWith("exit 0"), qPrintable(check));
    }
    if (form.form) {
        const QStringList lost = form_and_boxes_lost(as_opened, out);
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("lost: ") + lost.join(", ")));
        // The form's dictionary is the file's, key for key (its default appearance and alignment too, which
        // a copy of pages also writes into each field): a filled field brings its own appearance, so nothing
        // asks other readers to make appearances anew (/NeedAppearances as the file had it).
        const QJsonValue form_before = original.acro_form(), form_after = saved->acro_form();
        QVERIFY2(form_after.isObject(), "the written file has no /AcroForm");
        const QStringList form_changed = differences(form_before.toObject(), form_after.toObject(), {}, {});
        QVERIFY2(form_changed.isEmpty(),
                 qPrintable(QStringLiteral("/AcroForm ") + form_changed.join(QStringLiteral("; "))));
    }
    if (form.signed_file) {
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().startsWith(signed_bytes), "the signed bytes were rewritten");
        const QString report = run_program("pdfsig", {pdf});
        QVERIFY2(report.contains("Signature is Valid"), qPrintable(report));
        const QString check = run_program("qpdf", {"--check", pdf});
        QVERIFY2(check.endsWith("exit 0"), qPrintable(check));
    }

    QJsonArray expected = before;
    // A rectangle drawn now is listed after the file's own.
    if (e == Edit::Add) expected.append(QJsonObject{{"/Subtype", "/Square"}});
    const qsizetype added = e == Edit::Add ? expected.size() - 1 : -1;
    if (e == Edit::DeleteUndoRedo) {
        // The annotation goes, and its pop-up with it.
        QJsonArray kept;
        for (const QJsonValue& a : before)
            if (!is_target(a.toObject()) && a.toObject().value("/Subtype").toString() != "/Popup")
                kept.append(a);
        expected = kept;
    }
    // A copy is drawn last.
    // Copies are drawn last, each shifted as far again.
    const int copies = e == Edit::DuplicateOfCopy                             ? 2
                       : e == Edit::Duplicate || e == Edit::DuplicateUndoRedo ? 1
                                                                              : 0;
    for (int i = 0; i < copies; ++i) expected.append(before.at(0));
    QStringList kinds_before, kinds_after;
    for (const QJsonValue& a : expected) kinds_before << a.toObject().value("/Subtype").toString();
    for (const QJsonValue& a : after) kinds_after << a.toObject().value("/Subtype").toString();
    QVERIFY2(
        kinds_before == kinds_after,
        qPrintable(QStringLiteral("/Annots %1 -> %2").arg(kinds_before.join(' '), kinds_after.join(' '))));
    QStringList changed;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QJsonObject was = expected.at(i).toObject(), now = after.at(i).toObject();
        if (i == added) {
            // What the tool drew lies where the drag went (its border's width around it at most).
            const QList<double> r = test::QpdfJson::numbers(now.value("/Rect"));
            const auto near = [](double a, double b) { return std::abs(a - b) <= 4; };
            if (r.size() != 4 || !near(std::min(r[0], r[2]), kAddedBox.left()) ||
                !near(std::max(r[0], r[2]), kAddedBox.right()) ||
                !near(std::min(r[1], r[3]), kAddedBox.top()) ||
                !near(std::max(r[1], r[3]), kAddedBox.bottom()))
                changed << QStringLiteral("the added square lies at ") + shown(now.value("/Rect"));
            continue;
        }
        // The filled field changes its value and the appearance that shows it, nothing else.
        const bool filled = e == Edit::FormValue && was.value("/FT").toString() == "/Tx";
        if (filled) {
            // qpdf gives a text string as "u:" and its text.
            if (now.value("/V").toString() != QStringLiteral("u:") + kFilledValue)
                changed << QStringLiteral("the field's /V: ") + shown(now.value("/V"));
            if (!now.value("/AP").toObject().contains("/N"))
                changed << QStringLiteral("the filled field has no appearance");
        }
        const qsizetype copy_number = i - (expected.size() - copies) + 1;  // 1 for the first copy
        const bool copy = copy_number > 0;
        const bool target = is_target(was) && !copy;
        QSet<QString> free, free_in_appearance;
        if (filled) {
            free = {"/V", "/AP"};
        } else if (target && e == Edit::Move) {
            free = kPlaceKeys;
            free_in_appearance = kAppearancePlaceKeys;
        } else if (target && e == Edit::Resize) {
            free = kPlaceKeys;
            free.insert("/AP");
        } else if (copy) {
            free = kPlaceKeys + kOwnKeys;
        }
        const QString name = was.value("/Subtype").toString() + (copy ? " copy " : " ");
        for (const QString& d : differences(was, now, free, free_in_appearance)) changed << name + d;
        const QJsonArray from = was.value("/Rect").toArray(), to = now.value("/Rect").toArray();
        if (target && e == Edit::Move && from.size() == 4 && to.size() == 4 &&
            std::abs(from[0].toDouble() - to[0].toDouble()) < 5)
            changed << QStringLiteral("/Rect did not move");
        if (target && e == Edit::Resize && from.size() == 4 && to.size() == 4 &&
            std::abs(from[2].toDouble() - to[2].toDouble()) < 5)
            changed << QStringLiteral("/Rect was not resized: %1 -> %2").arg(shown(from), shown(to));
        if (copy) {
            for (const QString& d : unshifted_points(was, now, kCopyShift * double(copy_number)))
                changed << name + d;
            for (const QString& own : kOwnKeys)
                if (own != "/NM" && now.contains(own)) changed << name + "keeps " + own;
            if (now.value("/NM") == was.value("/NM")) changed << name + "has the original's /NM";
        }
    }
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QStringLiteral("; "))));
    // Another reader shows the field's new value: its appearance draws it.
    if (e == Edit::FormValue) {
        const QString text = pdf_text(out, 1).value_or(QString());
        QVERIFY2(text.contains(kFilledValue) && !text.contains(QLatin1String("Q3-17")),
                 qPrintable(QStringLiteral("pdftotext reads: ") + text.simplified()));
    }
    // The duplicated page holds the same annotations, each as the first page holds it.
    if (writer == Writer::DuplicatePageThenSave) {
        const QJsonArray copied = saved->annotations(1);
        QCOMPARE(copied.size(), after.size());
        for (qsizetype i = 0; i < after.size(); ++i)
            for (const QString& d : differences(after.at(i).toObject(), copied.at(i).toObject(), {}, {}))
                changed << QStringLiteral("the copied page's ") +
                               after.at(i).toObject().value("/Subtype").toString() + " " + d;
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QStringLiteral("; "))));
    }
}

}  // namespace pelmar::scenario::foreign
