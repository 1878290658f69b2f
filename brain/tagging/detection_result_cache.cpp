/*
 * Keeps the tags of a finished detection run in one encrypted file per document and gives them
 * back when the same run is asked for again. Saving encodes a header, the fingerprint of pages and
 * options, the page count and the tags; loading decrypts and decodes in the same order, and a
 * mismatch on the way yields no result, so the caller detects afresh. The byte form has no field
 * names or sizes of its own: each write function and its read twin must list the same fields, with
 * the same widths, in the same order.
 */
#include "brain/tagging/detection_result_cache.h"

#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/encrypted_file.h"
#include "support/logging/log_categories.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>

namespace pelmar::brain::tagging {

namespace {

using core::persistent::storage::DocCachePaths;
using core::persistent::storage::EncryptedFile;
using core::persistent::storage::StorageError;

// Raised whenever detection rules or the byte form change, so that tags of older rules read as a miss.
constexpr quint32 kMagic = 0x50544743;  // "PTGC"
// Goes into the file header and into the fingerprint, so raising it turns away older files at the
// header test, before their fields are read with a layout they may not have.
constexpr quint32 kFormat = 5;
// Pinned for writing, reading and fingerprinting: with the library's default, a newer Qt could
// serialise the same values differently.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;

// Lists are written as a count and their elements. A count larger than the bytes left cannot be real (every
// element takes at least one byte), so the reader stops there instead of reserving room for it.
template <typename T, typename Write>
void write_list(QDataStream& out, const QList<T>& list, Write write) {
    // The size is narrowed to a fixed 32 bits so that the count takes the same room on each
    // platform.
    out << quint32(list.size());
    for (const T& item : list) write(out, item);
}

template <typename T, typename Read>
bool read_list(QDataStream& in, QList<T>& list, Read read) {
    quint32 n = 0;
    in >> n;
    // An empty list passes even at the very end of the data, since 0 > 0 is false. With 200 bytes
    // left, a count of 200 is still accepted and a count of 201 is refused.
    if (in.status() != QDataStream::Ok || qint64(n) > in.device()->bytesAvailable()) return false;
    list.reserve(n);
    for (quint32 i = 0; i < n; ++i) {
        T item;
        // Element readers such as read_run return true whatever happened; a short read shows only
        // in the stream's status. Testing it after each element stops a truncated file at the
        // first broken one.
        if (!read(in, item) || in.status() != QDataStream::Ok) return false;
        list.append(std::move(item));
    }
    return true;
}

void write_run(QDataStream& out, const TagNode::Run& r) {
    out << r.text << quint8(r.script) << r.bold << r.italic << qint32(r.font_size) << r.color;
}

bool read_run(QDataStream& in, TagNode::Run& r) {
    quint8 script = 0;
    // Integers are read into locals of the exact width that was written, because the stream
    // operator takes the byte count from the variable's type, not from the file.
    qint32 size = 0;
    in >> r.text >> script >> r.bold >> r.italic >> size >> r.color;
    r.script = script;
    r.font_size = size;
    return true;
}

void write_cell(QDataStream& out, const TagNode::TableCell& c) {
    out << c.text << qint32(c.row) << qint32(c.col) << qint32(c.row_span) << qint32(c.col_span) << c.is_header
        << c.bbox;
}

bool read_cell(QDataStream& in, TagNode::TableCell& c) {
    qint32 row = 0, col = 0, row_span = 0, col_span = 0;
    in >> c.text >> row >> col >> row_span >> col_span >> c.is_header >> c.bbox;
    c.row = row;
    c.col = col;
    c.row_span = row_span;
    c.col_span = col_span;
    return true;
}

void write_row(QDataStream& out, const TagNode::TableRow& r) {
    out << r.is_header;
    write_list(out, r.cells, write_cell);
}

bool read_row(QDataStream& in, TagNode::TableRow& r) {
    in >> r.is_header;
    // No status test is needed after the header flag: read_list tests the stream before it trusts
    // its count.
    return read_list(in, r.cells, read_cell);
}

void write_item(QDataStream& out, const TagNode::ListItem& i) {
    out << i.label << i.text << qint32(i.depth) << i.bbox;
}

bool read_item(QDataStream& in, TagNode::ListItem& i) {
    qint32 depth = 0;
    in >> i.label >> i.text >> depth >> i.bbox;
    i.depth = depth;
    return true;
}

void write_rect(QDataStream& out, const QRectF& r) {
    out << r;
}

bool read_rect(QDataStream& in, QRectF& r) {
    in >> r;
    return true;
}

// A field added here must also be added to read_tag at the same place, and kFormat raised, or
// stored files are read out of step from that field on.
void write_tag(QDataStream& out, const TagNode& t) {
    out << qint32(t.id) << qint32(t.page) << t.bbox << t.type << t.text << t.alt_text << t.section
        << t.has_font << qint32(t.font_size) << t.font_family << t.bold << t.italic << t.color << t.background
        << t.border_color << qint32(t.box_kind) << qint32(t.border_width) << qint32(t.border_radius)
        << qint32(t.padding) << qint32(t.table_row_count) << qint32(t.table_col_count) << t.is_list
        << t.is_caption << t.is_footnote << t.is_table << t.table_has_header << t.is_header_footer;
    write_list(out, t.image_rects, write_rect);
    write_list(out, t.runs, write_run);
    write_list(out, t.table_rows, write_row);
    out << t.list_ordered;
    write_list(out, t.list_items, write_item);
}

bool read_tag(QDataStream& in, TagNode& t) {
    qint32 id = 0, page = 0, font_size = 0, box_kind = 0, border_width = 0, border_radius = 0, padding = 0;
    qint32 rows = 0, cols = 0;
    in >> id >> page >> t.bbox >> t.type >> t.text >> t.alt_text >> t.section >> t.has_font >> font_size >>
        t.font_family >> t.bold >> t.italic >> t.color >> t.background >> t.border_color >> box_kind >>
        border_width >> border_radius >> padding >> rows >> cols >> t.is_list >> t.is_caption >>
        t.is_footnote >> t.is_table >> t.table_has_header >> t.is_header_footer;
    // These values are copied before the read is known to have worked. That does no harm, as a
    // failed stream makes the next read_list return false and the whole result is dropped.
    t.id = id;
    t.page = page;
    t.font_size = font_size;
    t.box_kind = box_kind;
    t.border_width = border_width;
    t.border_radius = border_radius;
    t.padding = padding;
    t.table_row_count = rows;
    t.table_col_count = cols;
    if (!read_list(in, t.image_rects, read_rect) || !read_list(in, t.runs, read_run) ||
        !read_list(in, t.table_rows, read_row))
        return false;
    in >> t.list_ordered;
    // Also covers the `list_ordered` read just before it, whose failure shows in the status that
    // read_list tests first.
    return read_list(in, t.list_items, read_item);
}

}  // namespace

// Hashes the page range and the options into the value that decides whether stored tags fit a run.
// An option that affects the tags but is not streamed here would let tags made under its old value
// be read back. The page numbers go in as given: first page 0 and first page -1 give different
// fingerprints, although DetectionJob treats both as the start of the document.
QByteArray DetectionResultCache::fingerprint(int first_page, int last_page, const BrainOptions& o) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    const ColorBoxOptions& c = o.color_boxes;
    const TableOptions& t = o.tables;
    out << kFormat << qint32(first_page) << qint32(last_page) << o.detection.list_markers
        << o.detection.caption_prefixes << o.cleanup_enabled << o.cleanup_alt_enabled
        << o.fix_headings_enabled << o.color_enabled << o.tables_enabled;
    // String lists are streamed with their counts, so moving a prefix from the end of the note
    // list to the start of the warning list still changes the hash.
    out << qint32(c.max_width) << qint32(c.max_height) << qint32(c.white_threshold) << qint32(c.min_chroma)
        << c.min_area_ratio << c.page_area_ratio << qint32(c.min_component_pixels) << qint32(c.merge_gap)
        << c.strip_height_ratio << c.sidebar_width_ratio << c.reserved_ratio << c.note_prefixes
        << c.warning_prefixes << c.tip_prefixes << c.example_prefixes << qint32(c.default_border_width)
        << qint32(c.reserved_int_a) << qint32(c.reserved_int_b);
    out << t.min_line_length << t.line_merge_tolerance << t.reserved_real_a << qint32(t.min_rows)
        << qint32(t.min_columns) << t.reserved_real_b << t.use_alignment << t.reserved_real_c
        << t.reserved_real_d << qint32(t.reserved_int) << t.fill_cell_text << qint32(t.max_cell_text_length);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString DetectionResultCache::file_path(const QString& doc_hash) {
    const QString root = DocCachePaths::base_root();
    // An empty path is the signal for "no cache"; load, save and remove each test for it before
    // touching storage.
    if (root.isEmpty() || doc_hash.isEmpty()) return QString();
    // The fingerprint is not part of the name, so runs with different options over one document
    // share a file and the stored fingerprint tells them apart.
    return QDir(root).filePath(QStringLiteral("detection_cache/") + doc_hash + QStringLiteral(".tags.enc"));
}

QByteArray DetectionResultCache::encode(const QByteArray& fingerprint, const CachedDetection& run) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << kMagic << kFormat << fingerprint << qint32(run.page_count);
    write_list(out, run.tags, write_tag);
    return bytes;
}

std::optional<CachedDetection> DetectionResultCache::decode(const QByteArray& bytes,
                                                            const QByteArray& fingerprint) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(kStreamVersion);
    quint32 magic = 0, format = 0;
    QByteArray stored_fingerprint;
    qint32 page_count = 0;
    in >> magic >> format;
    // Tested before anything else is read, since the fields that follow have a known layout only
    // under this format.
    if (in.status() != QDataStream::Ok || magic != kMagic || format != kFormat) return std::nullopt;
    in >> stored_fingerprint >> page_count;
    // Comparing here spares decoding a long tag list that belongs to other options.
    if (in.status() != QDataStream::Ok || stored_fingerprint != fingerprint) return std::nullopt;
    CachedDetection run;
    run.page_count = page_count;
    // Bytes left over after the last tag mean that writer and reader disagree on the layout, so
    // the result is refused even though each single read succeeded.
    if (!read_list(in, run.tags, read_tag) || in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return run;
}

std::optional<CachedDetection> DetectionResultCache::load(const QString& doc_hash, const QByteArray& key,
                                                          const QByteArray& fingerprint) {
    const QString path = file_path(doc_hash);
    // An empty key turns caching off, as DetectionRequest promises for its `cache_key`.
    if (path.isEmpty() || key.isEmpty()) return std::nullopt;
    StorageError error = StorageError::Ok;
    const QByteArray bytes = EncryptedFile(key).read(path, &error);
    // A read error counts as a plain miss and is not logged; the caller then runs the detection.
    if (error != StorageError::Ok) return std::nullopt;
    std::optional<CachedDetection> run = decode(bytes, fingerprint);
    // Not a fault: tags of other options or older rules are simply detected afresh.
    if (!run) qCInfo(ui_log()) << "[DetectionResultCache] stored tags do not fit this run; detecting afresh";
    return run;
}

// DetectionJob calls this after it has queued the outcome and ignores the return value, so a
// failed write costs only a fresh detection next time.
bool DetectionResultCache::save(const QString& doc_hash, const QByteArray& key, const QByteArray& fingerprint,
                                const CachedDetection& run) {
    const QString path = file_path(doc_hash);
    if (path.isEmpty() || key.isEmpty()) return false;
    const StorageError error = EncryptedFile(key).write(path, encode(fingerprint, run));
    if (error != StorageError::Ok) {
        qCWarning(ui_log()) << "[DetectionResultCache] write failed:" << int(error);
        return false;
    }
    return true;
}

// Works without the key, since the file is dropped rather than read. Returns false when there is
// no cache path.
bool DetectionResultCache::remove(const QString& doc_hash) {
    const QString path = file_path(doc_hash);
    return !path.isEmpty() && EncryptedFile::remove(path);
}

}  // namespace pelmar::brain::tagging
