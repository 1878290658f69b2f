// Character-level text access of PdfiumBridge.
#include <QHash>
#include <QMutexLocker>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/detail/engine_util.h"
#include "bridge/detail/form_environment.h"
#include "bridge/detail/glyph_names.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"

namespace pelmar {

namespace {

// A text object's bounds (page space, normalised) and colours, as a character's colour is looked up.
struct TextObjectColours {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::optional<QColor> fill;
};

// The colours every character of a page is looked up in: read from the engine once per text page, as a
// copied selection asks for each of its characters in turn.
struct PageTextColours {
    std::vector<TextObjectColours> objects;  // text objects with bounds, in page order
    std::optional<QColor> first_stroke;      // of the first text object that has one
};

// What a TextPageHandle of this bridge points to.
struct TextPage {
    int index = -1;  // the page's number in the document
    FPDF_PAGE page = nullptr;
    FPDF_TEXTPAGE text = nullptr;
    std::optional<PageTextColours> colours;  // read on the first colour asked; engine lock held
    // The copy of a page with form fields that `page` and `text` were read from (fields_drawn_in), else null.
    FPDF_DOCUMENT copy = nullptr;
    // Characters whose engine code is a font's code, not Unicode, and the character their glyph name gives.
    QHash<int, char32_t> by_glyph_name;
    // Such characters are there, but their glyph names were not read: the page was loaded under the caller's
    // hold of the engine.
    bool names_unread = false;

    // Releases the engine objects, text page first; the handle stays, empty.
    void release() {
        if (text) FPDFText_ClosePage(text);
        if (page) FPDF_ClosePage(page);
        if (copy) FPDF_CloseDocument(copy);
        text = nullptr;
        page = nullptr;
        copy = nullptr;
    }
};

// Text shown in form fields is the page's text for other viewers (they draw the fields' appearances into
// what they read), but not for the engine, which reads the page's content only. A page with fields is read
// from a copy of it in a document of its own with the fields drawn into its content; the copy has the page's
// boxes, so every character stands where the page shows it. Null, with nothing made, for a page without
// fields or when a step fails (the page's own text is read then).
FPDF_DOCUMENT fields_drawn_in(FPDF_DOCUMENT document, int index, FPDF_PAGE page) {
    if (!detail::has_widgets(page)) return nullptr;
    detail::EngineDocument copy = detail::copy_with_widgets_only(document, index);
    if (!copy) return nullptr;
    {
        detail::EnginePage copied(copy.get(), 0);
        if (!copied || FPDFPage_Flatten(copied.get(), FLAT_NORMALDISPLAY) == FLATTEN_FAIL) return nullptr;
    }
    return copy.release();
}

constexpr unsigned long kFontNameBuffer = 256;
constexpr unsigned long kFontNameDeclared = 255;

// Whether character `index` is drawn by a Type 3 font: the engine names no base font for one.
bool in_type3_font(FPDF_TEXTPAGE text, int index) {
    QByteArray name(int(kFontNameBuffer), '\0');
    int flags = 0;
    FPDFText_GetFontInfo(text, index, name.data(), kFontNameDeclared, &flags);
    return name.constData()[0] == '\0';
}

// The characters of `text` whose code the engine could not read as Unicode because their font is a Type 3
// font without /ToUnicode, with those codes: their glyph names may give their characters. Engine lock held.
QHash<int, int> codes_without_unicode(FPDF_TEXTPAGE text) {
    QHash<int, int> codes;
    const int count = FPDFText_CountChars(text);
    for (int i = 0; i < count; ++i) {
        if (FPDFText_HasUnicodeMapError(text, i) != 1 || !in_type3_font(text, i)) continue;
        const unsigned int code = FPDFText_GetUnicode(text, i);
        if (code <= 0xFF) codes.insert(i, int(code));
    }
    return codes;
}

// The characters of `codes` that a glyph name of `fonts`, the page's, gives: a Type 3 font without
// /ToUnicode, whose glyphs are named /L /o /r /e /m, copies as "Lorem" as in other viewers rather than as its
// bare codes.
QHash<int, char32_t> by_glyph_names(const QHash<int, int>& codes, const QList<detail::NamedCodes>& fonts) {
    QHash<int, char32_t> found;
    if (fonts.isEmpty()) return found;
    for (auto code = codes.cbegin(); code != codes.cend(); ++code)
        if (const char32_t unicode = detail::unicode_by_names(fonts, code.value()))
            found.insert(code.key(), unicode);
    return found;
}

PageTextColours read_text_colours(FPDF_PAGE page) {
    PageTextColours colours;
    const int count = FPDFPage_CountObjects(page);
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_TEXT) continue;
        unsigned int red = 0, green = 0, blue = 0, alpha = 255;
        if (!colours.first_stroke && FPDFPageObj_GetStrokeColor(object, &red, &green, &blue, &alpha))
            colours.first_stroke = QColor(int(red), int(green), int(blue), 255);
        float l = 0, b = 0, r = 0, t = 0;
        if (!FPDFPageObj_GetBounds(object, &l, &b, &r, &t)) continue;
        TextObjectColours facts{std::min(l, r), std::min(b, t), std::max(l, r), std::max(b, t), std::nullopt};
        if (FPDFPageObj_GetFillColor(object, &red, &green, &blue, &alpha))
            facts.fill = QColor(int(red), int(green), int(blue), 255);
        colours.objects.push_back(facts);
    }
    return colours;
}

FPDF_TEXTPAGE text_of(TextPageHandle handle) {
    return handle ? static_cast<TextPage*>(handle)->text : nullptr;
}

const QColor kOpaqueBlack(0, 0, 0, 255);


}  // namespace

namespace {

// Reads page `index` of `document` into the empty `handle`: the page (or its copy with the fields drawn in)
// and its text page. False, `handle` empty, when the engine cannot. Engine lock held.
bool read_text_page(FPDF_DOCUMENT document, int index, TextPage& handle) {
    handle.index = index;
    handle.page = FPDF_LoadPage(document, index);
    if (!handle.page) return false;
    if (FPDF_DOCUMENT copy = fields_drawn_in(document, index, handle.page)) {
        FPDF_PAGE drawn = FPDF_LoadPage(copy, 0);
        if (drawn) {
            FPDF_ClosePage(handle.page);
            handle.page = drawn;
            handle.copy = copy;
        } else {
            FPDF_CloseDocument(copy);
        }
    }
    handle.text = FPDFText_LoadPage(handle.page);
    if (!handle.text) {
        handle.release();
        return false;
    }
    return true;
}

}  // namespace

TextPageHandle PdfiumBridge::load_text_page(int page) {
    // A caller that holds the engine already (the window's own short read, which must not wait for it) gets
    // the glyph names read before, and else a page that says it is not complete: the file is never read under
    // the engine lock.
    const bool engine_held = engine::engine_mutex().held_by_this_thread();
    TextPage* given = nullptr;
    QHash<int, int> unnamed;
    std::shared_ptr<detail::NamedCodeFonts> names;
    {
        engine::EngineLock engine;
        QMutexLocker doc(&doc_mutex_);
        if (!page_in_range_locked(page)) return nullptr;
        auto handle = std::make_unique<TextPage>();
        if (!read_text_page(document_, page, *handle)) return nullptr;
        page_read_locked(page);
        // The file's pages are the document's own only while none has moved.
        if (!pages_moved_ && named_fonts_) {
            unnamed = codes_without_unicode(handle->text);
            if (!unnamed.isEmpty()) names = named_fonts_;
        }
        given = handle.release();  // owned by the caller until close_text_page
        live_text_pages_.insert(given);
    }
    if (!names) return given;
    if (engine_held) {
        const std::optional<QList<detail::NamedCodes>> known = names->known(page);
        if (known) given->by_glyph_name = by_glyph_names(unnamed, *known);
        given->names_unread = !known;
        return given;
    }
    // The glyph names come from the file's objects, read with the engine free for the pages on screen. The
    // handle is the caller's already: a close meanwhile empties it, and what is found here then changes
    // nothing.
    QHash<int, char32_t> found = by_glyph_names(unnamed, names->of_page(page));
    if (!found.isEmpty()) {
        engine::EngineLock engine;
        given->by_glyph_name = std::move(found);
    }
    return given;
}

bool PdfiumBridge::text_page_complete(TextPageHandle handle) {
    return !handle || !static_cast<TextPage*>(handle)->names_unread;
}

void PdfiumBridge::reload_text_pages_locked(FPDF_DOCUMENT fresh) {
    // The same file read again: the characters, their places and what their glyph names gave are as before.
    // A handle emptied by an earlier close stays empty.
    for (void* handle : std::as_const(live_text_pages_)) {
        auto* text_page = static_cast<TextPage*>(handle);
        if (!text_page->page) continue;
        TextPage read;
        const bool ok = read_text_page(fresh, text_page->index, read);
        text_page->release();
        if (!ok) continue;
        text_page->page = read.page;
        text_page->text = read.text;
        text_page->copy = read.copy;
    }
}

void PdfiumBridge::release_text_pages_locked() {
    // A caller may still hold handles when the document goes away (a viewer clearing its text layers after
    // the close signal). Their engine objects must go before the document does; the handles stay allocated,
    // empty, until the caller gives them back or the bridge goes.
    for (void* handle : std::as_const(live_text_pages_)) static_cast<TextPage*>(handle)->release();
}

void PdfiumBridge::free_text_pages_locked() {
    release_text_pages_locked();
    // A handle its holder let go of without giving it back (a read whose delivery never ran) is freed here.
    for (void* handle : std::as_const(live_text_pages_)) delete static_cast<TextPage*>(handle);
    live_text_pages_.clear();
}

void PdfiumBridge::close_text_page(TextPageHandle handle) {
    if (!handle) return;
    auto* text_page = static_cast<TextPage*>(handle);
    {
        engine::EngineLock engine;
        QMutexLocker doc(&doc_mutex_);
        live_text_pages_.remove(handle);
        text_page->release();
    }
    delete text_page;
}

int PdfiumBridge::text_char_count(TextPageHandle handle) {
    engine::EngineLock engine;
    FPDF_TEXTPAGE text = text_of(handle);
    if (!text) return 0;
    return std::max(0, FPDFText_CountChars(text));
}

QRectF PdfiumBridge::char_box(TextPageHandle handle, int index) {
    engine::EngineLock engine;
    FPDF_TEXTPAGE text = text_of(handle);
    if (!text) return {0, 0, 0, 0};
    double left = 0, right = 0, bottom = 0, top = 0;
    if (!FPDFText_GetCharBox(text, index, &left, &right, &bottom, &top)) return {0, 0, 0, 0};
    const double x = std::min(left, right), y = std::min(bottom, top);
    return {x, y, std::max(left, right) - x, std::max(bottom, top) - y};
}

quint32 PdfiumBridge::char_unicode(TextPageHandle handle, int index) {
    engine::EngineLock engine;
    FPDF_TEXTPAGE text = text_of(handle);
    if (!text || index < 0) return 0;
    if (index >= FPDFText_CountChars(text)) return 0;
    const auto named = static_cast<TextPage*>(handle)->by_glyph_name.constFind(index);
    if (named != static_cast<TextPage*>(handle)->by_glyph_name.constEnd()) return *named;
    return FPDFText_GetUnicode(text, index);
}

int PdfiumBridge::char_index_at(TextPageHandle handle, double x, double y, double x_tolerance, double y_tolerance) {
    engine::EngineLock engine;
    FPDF_TEXTPAGE text = text_of(handle);
    if (!text) return -1;
    return FPDFText_GetCharIndexAtPos(text, x, y, x_tolerance, y_tolerance);
}

QString PdfiumBridge::char_font_family(TextPageHandle handle, int index) {
    engine::EngineLock engine;
    FPDF_TEXTPAGE text = text_of(handle);
    if (!text || index < 0) return {};
    if (index >= FPDFText_CountChars(text)) return {};
    QByteArray name(int(kFontNameBuffer), '\0');
    int flags = 0;
    FPDFText_GetFontInfo(text, index, name.data(), kFontNameDeclared, &flags);
    return QString::fromUtf8(name.constData());
}

double PdfiumBridge::char_font_size(TextPageHandle handle, int index) {
    engine::EngineLock engine;
    FPDF_TEXTPAGE text = text_of(handle);
    if (!text) return 0.0;
    const double nominal = FPDFText_GetFontSize(text, index);
    if (nominal <= 0) return 0.0;
    double left = 0, right = 0, bottom = 0, top = 0;
    if (!FPDFText_GetCharBox(text, index, &left, &right, &bottom, &top)) return nominal;
    // A font set at size 1 and scaled up by the text matrix reports its visible height this way.
    const double height = std::fabs(top - bottom);
    return height < 1.0 ? nominal : height;
}

int PdfiumBridge::char_font_flags(TextPageHandle handle, int index) {
    engine::EngineLock engine;
    FPDF_TEXTPAGE text = text_of(handle);
    if (!text) return 0;
    QByteArray name(int(kFontNameBuffer), '\0');
    int flags = 0;
    FPDFText_GetFontInfo(text, index, name.data(), kFontNameDeclared, &flags);
    return flags;
}

QColor PdfiumBridge::char_color(TextPageHandle handle, int index) {
    engine::EngineLock engine;
    auto* text_page = static_cast<TextPage*>(handle);
    if (!text_page || !text_page->page || !text_page->text) return kOpaqueBlack;
    double left = 0, right = 0, bottom = 0, top = 0;
    if (!FPDFText_GetCharBox(text_page->text, index, &left, &right, &bottom, &top)) return kOpaqueBlack;
    const double cx = std::min(left, right) + std::fabs(right - left) / 2;
    const double cy = std::min(bottom, top) + std::fabs(top - bottom) / 2;
    if (!text_page->colours) text_page->colours = read_text_colours(text_page->page);
    const PageTextColours& colours = *text_page->colours;

    // The smallest text object around the character's centre (1 pt tolerance) decides; of equal areas the
    // earlier object stays.
    double best_area = std::numeric_limits<double>::max();
    QColor found;
    for (const TextObjectColours& object : colours.objects) {
        if (cx < object.x0 - 1 || cx > object.x1 + 1 || cy < object.y0 - 1 || cy > object.y1 + 1) continue;
        const double area = (object.x1 - object.x0) * (object.y1 - object.y0);
        if (!(area < best_area) || !object.fill) continue;
        found = *object.fill;
        best_area = area;
    }
    if (found.isValid()) return found;
    return colours.first_stroke.value_or(kOpaqueBlack);
}

QString PdfiumBridge::text_extract_range(TextPageHandle handle, int start, int count) {
    engine::EngineLock engine;
    FPDF_TEXTPAGE text = text_of(handle);
    if (!text || count <= 0) return {};
    QVector<unsigned short> buffer(count + 1, 0);
    const int written = FPDFText_GetText(text, start, count, buffer.data());
    if (written <= 0) return {};
    // One unit per character (the engine hands out a character beyond the BMP as its two surrogates): a
    // character read by its glyph name takes its unit's place.
    for (auto named = static_cast<TextPage*>(handle)->by_glyph_name.constBegin();
         named != static_cast<TextPage*>(handle)->by_glyph_name.constEnd(); ++named) {
        const qsizetype unit = qsizetype(named.key()) - start;
        if (unit >= 0 && unit < written - 1 && named.value() <= 0xFFFF) buffer[unit] = char16_t(named.value());
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.constData()), written - 1);
}

QString PdfiumBridge::text_extract(TextPageHandle handle) {
    const int count = text_char_count(handle);
    return count > 0 ? text_extract_range(handle, 0, count) : QString();
}

QString PdfiumBridge::extract_text(int page) {
    // The page is loaded before the engine is held for its characters: its glyph names may be read meanwhile.
    TextPageHandle handle = load_text_page(page);
    if (!handle) return {};
    engine::EngineLock engine;
    QMutexLocker text_lock(&text_mutex_);
    const QString text = text_extract(handle);
    close_text_page(handle);
    return text;
}

QString PdfiumBridge::searchable_page_text(int page) {
    // One hold of the engine for every character, not one per character; the page's load (and the reading of
    // its glyph names) comes before, with the engine free.
    TextPageHandle handle = load_text_page(page);
    if (!handle) return {};
    engine::EngineLock engine;
    const QString text = searchable_text_of(handle);
    close_text_page(handle);
    return text;
}

}  // namespace pelmar
