#include "bridge/detail/object_stream.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "bridge/detail/pdf_names.h"

namespace pelmar::detail {

namespace {

// How far before the bytes asked about the dictionary may open: an object stream's few keys take some tens of
// bytes.
constexpr qsizetype kLongestDictionary = 4096;
// The longest key or value name an object stream's dictionary holds (FlateDecode).
constexpr size_t kLongestName = 11;
constexpr qsizetype kInflateStep = qsizetype(64) << 10;

// The unsigned integer `text` starts with past white-space, and the text after it; nothing when there is none
// or it is too long to be a length.
std::optional<std::pair<qsizetype, std::string_view>> leading_integer(std::string_view text) {
    text = skip_white(text);
    qsizetype value = 0;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        if (digits == 15) return std::nullopt;
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return std::pair{value, text.substr(digits)};
}

bool ends_value(std::string_view rest) {
    rest = skip_white(rest);
    return rest.empty() || rest.front() == '/';
}

// A stream's length as its dictionary gives it after /Length: a whole number, or a reference to an object
// holding one (which this reader does not look up).
struct LengthEntry {
    std::optional<qsizetype> direct;
};

std::optional<LengthEntry> length_entry(std::string_view after) {
    const auto first = leading_integer(after);
    if (!first) return std::nullopt;
    if (ends_value(first->second)) return LengthEntry{first->first};
    const auto generation = leading_integer(first->second);
    if (!generation) return std::nullopt;
    const std::string_view rest = skip_white(generation->second);
    if (!rest.starts_with('R') || !ends_value(rest.substr(1))) return std::nullopt;
    return LengthEntry{};
}

// The stream's filter and length, read from the dictionary's text (between "<<" and ">>"); nothing when it
// names a key other than an object stream's own, or a filter other than one plain /FlateDecode.
struct Layout {
    bool deflated = false;
    std::optional<qsizetype> length;  // none: in an object of its own
};

std::optional<Layout> read_dictionary(const QByteArray& dictionary) {
    Layout layout;
    bool filter = false, known = true, has_length = false;
    int names = 0, inflates = 0;
    any_name(dictionary, kLongestName, [&](std::string_view name, std::string_view after) {
        ++names;
        if (name == "Filter") {
            filter = true;
        } else if (name == "FlateDecode") {
            ++inflates;
        } else if (name == "Length") {
            const std::optional<LengthEntry> length = length_entry(after);
            known = length.has_value() && !has_length;
            has_length = true;
            if (length) layout.length = length->direct;
        } else {
            known = name == "Type" || name == "ObjStm" || name == "N" || name == "First" || name == "Extends";
        }
        return !known;
    });
    // A name longer than any of those is passed over by the search: every slash must have been a name seen.
    if (!known || !has_length || names != dictionary.count('/')) return std::nullopt;
    if (filter != (inflates == 1) || inflates > 1) return std::nullopt;
    layout.deflated = filter;
    return layout;
}

// The bytes between "<<" and ">>" of the dictionary around `inside`, when it holds no dictionary of its own.
// Every search stays within kLongestDictionary bytes of `inside`, so a file naming /ObjStm over and over
// costs no more than reading it.
std::optional<std::pair<qsizetype, qsizetype>> dictionary_around(std::string_view file, qsizetype inside) {
    const size_t before = size_t(std::min(inside, kLongestDictionary));
    const std::string_view head = file.substr(size_t(inside) - before, before);
    const size_t open = head.rfind("<<");
    if (open == std::string_view::npos || head.find(">>", open) != std::string_view::npos)
        return std::nullopt;
    const std::string_view tail = file.substr(size_t(inside), size_t(kLongestDictionary));
    const size_t close = tail.find(">>");
    if (close == std::string_view::npos || tail.substr(0, close).find("<<") != std::string_view::npos)
        return std::nullopt;
    return std::pair{inside - qsizetype(before - open) + 2, inside + qsizetype(close)};
}

// `data` inflated, when it inflates to its end within `most` bytes.
std::optional<QByteArray> inflated(std::string_view data, qsizetype most) {
    if (data.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    z_stream zlib{};
    if (inflateInit(&zlib) != Z_OK) return std::nullopt;
    zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zlib.avail_in = uInt(data.size());
    QByteArray out;
    int result = Z_OK;
    while (result == Z_OK && out.size() <= most) {
        const qsizetype have = out.size();
        out.resize(have + kInflateStep);
        zlib.next_out = reinterpret_cast<Bytef*>(out.data() + have);
        zlib.avail_out = uInt(kInflateStep);
        result = inflate(&zlib, Z_NO_FLUSH);
        out.resize(have + kInflateStep - zlib.avail_out);
    }
    // What follows the compressed data within the bytes given may only be the line's end before "endstream".
    const std::string_view after = data.substr(data.size() - zlib.avail_in);
    inflateEnd(&zlib);
    if (result != Z_STREAM_END || out.size() > most || !skip_white(after).empty()) return std::nullopt;
    return out;
}

}  // namespace

std::optional<QByteArray> ObjectStream::objects_at(const QByteArray& pdf, qsizetype inside, qsizetype most) {
    const std::string_view file(pdf.constData(), size_t(pdf.size()));
    if (inside < 0 || inside > pdf.size()) return std::nullopt;
    const auto around = dictionary_around(file, inside);
    if (!around) return std::nullopt;
    const auto [from, to] = *around;
    const std::optional<Layout> layout = read_dictionary(pdf.mid(from, to - from));
    if (!layout) return std::nullopt;

    // "stream" and its end of line; then exactly /Length bytes, and "endstream".
    std::string_view rest = skip_white(file.substr(size_t(to + 2)));
    if (!rest.starts_with("stream")) return std::nullopt;
    rest.remove_prefix(6);
    if (rest.starts_with("\r\n"))
        rest.remove_prefix(2);
    else if (rest.starts_with('\n'))
        rest.remove_prefix(1);
    else
        return std::nullopt;
    std::string_view data;
    if (layout->length) {
        if (*layout->length > qsizetype(rest.size())) return std::nullopt;
        data = rest.substr(0, size_t(*layout->length));
        if (!skip_white(rest.substr(data.size())).starts_with("endstream")) return std::nullopt;
    } else {
        // A length kept in an object of its own is not looked up: the data runs to the first "endstream".
        // Compressed data may hold those letters too; cut there, it does not inflate to its end and is not
        // read. Uncompressed data cut there would look whole, so it is read only with its length at hand.
        if (!layout->deflated) return std::nullopt;
        const size_t end = rest.find("endstream");
        if (end == std::string_view::npos) return std::nullopt;
        data = rest.substr(0, end);
    }
    most = std::min(most, kMostInflated);
    if (!layout->deflated)
        return qsizetype(data.size()) <= most ? std::optional(QByteArray(data.data(), qsizetype(data.size())))
                                              : std::nullopt;
    return inflated(data, most);
}

}  // namespace pelmar::detail
