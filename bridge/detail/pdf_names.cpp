#include "bridge/detail/pdf_names.h"

#include <cstring>
#include <vector>

namespace pelmar::detail {

namespace {

bool white(char c) {
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// White-space and delimiters end a name; every other byte continues it.
bool ends_name(char c) {
    return white(c) || std::strchr("()<>[]{}/%", c) != nullptr;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // as the engine reads a malformed escape
}

// The name whose first byte (after the slash) is at `from`, decoded into `out`: its length, or more than
// `longest` when it is longer. `from` moves past the name.
size_t decode_name(const char*& from, const char* end, char* out, size_t longest) {
    size_t length = 0;
    while (from < end && !ends_name(*from)) {
        char c = *from;
        if (c == '#' && end - from > 2) {
            c = char(hex_value(from[1]) * 16 + hex_value(from[2]));
            from += 3;
        } else {
            ++from;
        }
        if (length <= longest) out[length] = c;
        ++length;
        if (length > longest) break;
    }
    return length;
}

}  // namespace

bool any_name(const QByteArray& pdf, size_t longest,
              const std::function<bool(std::string_view name, std::string_view after)>& visit) {
    const char* at = pdf.constData();
    const char* const end = at + pdf.size();
    std::vector<char> name(longest + 1);
    while ((at = static_cast<const char*>(std::memchr(at, '/', size_t(end - at)))) != nullptr) {
        ++at;
        const size_t length = decode_name(at, end, name.data(), longest);
        if (length > longest) continue;
        if (visit(std::string_view(name.data(), length), std::string_view(at, size_t(end - at)))) return true;
    }
    return false;
}

std::string_view skip_white(std::string_view text) {
    while (!text.empty() && white(text.front())) text.remove_prefix(1);
    return text;
}

bool name_follows(std::string_view after, std::string_view name) {
    after = skip_white(after);
    if (after.empty() || after.front() != '/') return false;
    const char* from = after.data() + 1;
    std::vector<char> decoded(name.size() + 1);
    const size_t length = decode_name(from, after.data() + after.size(), decoded.data(), name.size());
    return length == name.size() && std::string_view(decoded.data(), length) == name;
}

}  // namespace pelmar::detail
