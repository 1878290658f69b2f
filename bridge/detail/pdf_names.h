#pragma once

#include <QByteArray>

#include <functional>
#include <string_view>

namespace pelmar::detail {

// Searches a PDF file's bytes for names (a slash and what follows up to the next white-space or delimiter,
// #xx escapes decoded, as the engine reads them) without parsing the file: one pass at the speed of a byte
// search, where a search for each name in turn took 0.1-0.15 s per name on 200 MB of photographs. Bytes the
// engine never reads as names (stream data, strings) are searched too, so a name found there only makes a
// caller cautious. A name inside a compressed object stream is not seen.
//
// Calls `visit` with each name no longer than `longest` bytes (decoded, without its slash) and the bytes
// after it, up to the end of `pdf`; stops at, and returns, the first true answer.
bool any_name(const QByteArray& pdf, size_t longest,
              const std::function<bool(std::string_view name, std::string_view after)>& visit);

// `text` past the white-space it starts with (PDF's six white-space bytes).
std::string_view skip_white(std::string_view text);

// Whether `after` starts, past white-space, with the name `name` (without its slash).
bool name_follows(std::string_view after, std::string_view name);

}  // namespace pelmar::detail
