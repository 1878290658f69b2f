/*
 * Gives a bridge working defaults for the optional part of its interface. Some calls are built
 * from simpler ones, such as a page region cut from a whole page or searchable text gathered
 * character by character, so a bridge that overrides the simple call changes these too. The others
 * answer that there is nothing, that a value is unknown, or that the action failed. A bridge
 * overrides them where it can do better.
 */
#include "bridge/ipdf_bridge.h"

#include <QSet>

#include <algorithm>

#include "bridge/detail/repaired_copy.h"
#include "bridge/searchable_text.h"

namespace pelmar {

// A bridge that reports only success or failure: the reason stays unknown.
Status IPdfBridge::open_document(const QString& path) {
    if (open(path)) return success();
    return Failure(FailureKind::Engine, QStringLiteral("the bridge cannot load the file"));
}

// Never offers a repair: the flag is cleared before the attempt, whatever its outcome, and may be
// null when the caller does not want it.
Status IPdfBridge::open_unrepaired(const QString& path, bool* repairable) {
    if (repairable) *repairable = false;
    return open_document(path);
}

// The copy arrives by ownership, so it is destroyed with this refusal.
Status IPdfBridge::open_repaired(const QString&, std::unique_ptr<detail::RepairedCopy>) {
    return Failure(FailureKind::Engine, QStringLiteral("the bridge cannot read a repaired copy"));
}

// The stamp plays no part here: the file is written without comparing it.
Status IPdfBridge::save_document(const QString& path, const std::optional<detail::FileStamp>&) {
    if (save(path)) return success();
    return Failure(FailureKind::Engine, QStringLiteral("the bridge cannot write the file"));
}

Status IPdfBridge::print_to_file(const QString& out_path, const QList<int>& pages,
                                 const std::function<bool()>& given_up) {
    // Asked once, before the work starts; extract_pages then runs to its end.
    if (given_up && given_up()) return Failure(FailureKind::Cancelled, QStringLiteral("cancelled"));
    if (extract_pages(out_path, pages)) return success();
    return Failure(FailureKind::Engine, QStringLiteral("the bridge cannot write the file"));
}

QList<bool> IPdfBridge::extract_page_files(const QList<PageFile>& files,
                                           const std::function<void(int)>& tried,
                                           const std::function<bool()>& given_up) {
    // Read once, so the pages of each request are checked against the same count.
    const int count = page_count();
    const auto inside = [count](int page) { return page >= 0 && page < count; };
    QList<bool> written;
    for (const PageFile& file : files) {
        if (given_up && given_up()) {
            // The answer keeps one entry per request: given up before the third of five files, the
            // last three read false.
            written.resize(files.size(), false);
            break;
        }
        // An empty list or a page out of range counts as failed without calling extract_pages, so
        // no file is written for it.
        written << (!file.pages.isEmpty() && std::all_of(file.pages.begin(), file.pages.end(), inside) &&
                    extract_pages(file.path, file.pages));
        // Passes how many files have been dealt with so far, failed ones included.
        if (tried) tried(int(written.size()));
    }
    return written;
}

// Neutral answers of a bridge without text or metadata support.

QPointF IPdfBridge::page_media_origin(int) { return {0, 0}; }

// Renders the whole page and cuts the region out, so a small region costs as much as the page.
QImage IPdfBridge::render_page_region(int page, float scale, const QRect& region) {
    const QImage whole = render_page(page, scale);
    const QRect part = region & whole.rect();
    // Qt's copy takes a null rectangle to mean the whole image, so a region off the page must be
    // caught before it.
    return part.isEmpty() ? QImage() : whole.copy(part);
}
QImage IPdfBridge::render_page_unless(int page, float scale, const QRect& region,
                                      const std::function<bool()>& give_up) {
    // The only check; once the render has begun it is not interrupted. An empty region asks for
    // the whole page.
    if (give_up && give_up()) return {};
    return region.isEmpty() ? render_page(page, scale) : render_page_region(page, scale, region);
}
IPdfBridge::Thumbnail IPdfBridge::prepare_thumbnail(int page, float scale,
                                                    const std::function<bool()>& before_render) {
    // Unlike give_up, before_render answers true to go ahead. The result here has no `draw`, which
    // marks the image as final.
    if (before_render && !before_render()) return {};
    return {render_page(page, scale), {}};
}
QImage IPdfBridge::render_thumbnail(int page, float scale, const std::function<bool()>& before_render) {
    Thumbnail thumbnail = prepare_thumbnail(page, scale, before_render);
    // Without a `draw` step the image is the answer, null too when before_render refused.
    if (!thumbnail.draw) return thumbnail.image;
    const QImage drawn = thumbnail.draw();
    if (!drawn.isNull()) return drawn;
    // Drawing gave nothing, so the page is rendered plainly. The caller is asked again because
    // time has passed since the first go-ahead.
    if (before_render && !before_render()) return {};
    return render_page(page, scale);
}
IPdfBridge::Prepared IPdfBridge::prepare_page_unless(int page, float scale, const QRect& region,
                                                     const std::function<bool()>& give_up) {
    return {render_page_unless(page, scale, region, give_up), {}};
}
QString IPdfBridge::document_author() { return {}; }
QString IPdfBridge::searchable_page_text(int page) {
    TextPageHandle handle = load_text_page(page);
    // A page that cannot be loaded gives a null string; a loaded one must be closed again, which
    // happens after its text has been gathered.
    if (!handle) return {};
    const QString text = searchable_text_of(handle);
    close_text_page(handle);
    return text;
}
QString IPdfBridge::searchable_text_of(TextPageHandle handle) {
    const int count = text_char_count(handle);
    QString text;  // null for a page without characters, as extract_text answers
    // Reserving could turn the null string into an empty one, hence the guard; the loop does not
    // run for a count of zero either.
    if (count > 0) text.reserve(count);
    for (int i = 0; i < count; ++i) text.append(searchable_text::character_unit(char_unicode(handle, i)));
    return text;
}
bool IPdfBridge::has_signatures() { return false; }
QString IPdfBridge::document_info(const QString& key) {
    // Keys are matched exactly, case included; another key gives a null string.
    if (key == QLatin1String("Title")) return document_title();
    if (key == QLatin1String("Author")) return document_author();
    return {};
}
bool IPdfBridge::extract_pages_raster(const QString&, const QList<int>&, float) { return false; }
bool IPdfBridge::delete_annotation_at(int, const QRectF&, const QString&) { return false; }
std::optional<int> IPdfBridge::add_annotation(int page, const Annotation& annotation) {
    // apply_annotation tells only whether it worked, so the new id is found by comparing the page
    // before and after: ids 3, 5 and then 3, 5, 8 give 8. This needs the ids of existing
    // annotations to stay the same across the call.
    QSet<int> before;
    for (const Annotation& a : get_annotations(page)) before.insert(a.id);
    if (!apply_annotation(page, annotation)) return std::nullopt;
    for (const Annotation& a : get_annotations(page))
        if (!before.contains(a.id)) return a.id;
    // The annotation was made but no new id showed up; callers must tell this from nullopt, which
    // means that it was not made.
    return -1;
}
bool IPdfBridge::delete_annotations_by_type(int, const QString&) { return false; }
TextPageHandle IPdfBridge::load_text_page(int) { return nullptr; }
bool IPdfBridge::update_annotation(int, int, const AnnotationChange&) { return false; }
bool IPdfBridge::delete_annotation(int, int) { return false; }
std::optional<qint64> IPdfBridge::set_aside_annotation(int, int) { return std::nullopt; }
bool IPdfBridge::bring_back_annotation(int, qint64) { return false; }
// -1 stands for unknown, as zero would be a real rotation.
int IPdfBridge::page_rotation(int) { return -1; }
std::optional<QSizeF> IPdfBridge::known_page_size(int page) { return page_size(page); }

int IPdfBridge::known_page_rotation(int) const { return -1; }
bool IPdfBridge::copy_page(int, int) { return false; }
void IPdfBridge::close_text_page(TextPageHandle) {}
bool IPdfBridge::text_page_complete(TextPageHandle) {
    return true;
}
int IPdfBridge::text_char_count(TextPageHandle) {
    return 0;
}
QRectF IPdfBridge::char_box(TextPageHandle, int) {
    return {0, 0, 0, 0};
}
quint32 IPdfBridge::char_unicode(TextPageHandle, int) {
    return 0;
}
QString IPdfBridge::char_font_family(TextPageHandle, int) {
    return {};
}
double IPdfBridge::char_font_size(TextPageHandle, int) {
    return 0.0;
}
int IPdfBridge::char_font_flags(TextPageHandle, int) {
    return 0;
}
QColor IPdfBridge::char_color(TextPageHandle, int) {
    return QColor(0, 0, 0, 255);
}

bool IPdfBridge::add_invisible_text(int, float, const QList<PlacedWord>&) {
    return false;
}

// Goes through the annotated render, so a bridge that overrides that one prints its annotations
// without overriding this.
QImage IPdfBridge::render_page_for_print(int page, float scale, const QRect& region) {
    return render_page_with_annotations(page, scale, region);
}

bool IPdfBridge::draws_annotations() const {
    return false;
}

// The listener is dropped and never called, in keeping with a revision that stays 0 below.
void IPdfBridge::set_revision_listener(std::function<void()>) {}

quint64 IPdfBridge::annotation_revision(int) const {
    return 0;
}

// Draws the bare page or region; draws_annotations answers false so that a caller can tell.
QImage IPdfBridge::render_page_with_annotations(int page, float scale, const QRect& region) {
    return region.isEmpty() ? render_page(page, scale) : render_page_region(page, scale, region);
}

QList<FormFieldRecord> IPdfBridge::form_fields() {
    return {};
}

Status IPdfBridge::fill_form_field(const QString&, const QVariant&) {
    return Failure(FailureKind::Engine, QStringLiteral("this bridge cannot fill forms"));
}

// The list is left untouched, so a caller must look at the status before reading it.
Status IPdfBridge::flatten_form_fields(QList<int>*) {
    return Failure(FailureKind::Engine, QStringLiteral("this bridge cannot flatten forms"));
}

QList<PageImageRecord> IPdfBridge::page_images(int) {
    return {};
}

QImage IPdfBridge::page_image(int, int) {
    return {};
}

}  // namespace pelmar
