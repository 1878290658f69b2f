/*
 * Appends JSON tokens to the caller's byte array as the calls arrive, with no tree in between.
 * Every name, value and opening bracket first passes through separate(), which reads the innermost
 * entry of levels_ to decide on a comma and after_name_ to hold it back between a name and its
 * value. The closing calls pop the innermost level without checking what kind it was, so begins
 * and ends must nest exactly.
 */
#include "brain/tagging/json_text_writer.h"

#include <QLocale>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_escaped_ascii(QByteArray* out, char16_t c) {
    switch (c) {
        case u'"':
            out->append("\\\"", 2);
            return;
        case u'\\':
            out->append("\\\\", 2);
            return;
        case u'\b':
            out->append("\\b", 2);
            return;
        case u'\f':
            out->append("\\f", 2);
            return;
        case u'\n':
            out->append("\\n", 2);
            return;
        case u'\r':
            out->append("\\r", 2);
            return;
        case u'\t':
            out->append("\\t", 2);
            return;
        default:
            break;
    }
    if (c < 0x20) {
        const char escaped[6] = {'\\', 'u', '0', '0', kHex[(c >> 4) & 0xf], kHex[c & 0xf]};
        out->append(escaped, 6);
        return;
    }
    out->append(char(c));
}

}  // namespace

// The name has already placed the comma and marked the level, so its value only clears the flag.
// For a:1 then b:2 the comma therefore comes from name("b").
void JsonTextWriter::separate() {
    if (after_name_) {
        after_name_ = false;
        return;
    }
    if (!levels_.isEmpty()) {
        if (levels_.last().has_element) out_->append(',');
        levels_.last().has_element = true;
    }
}

void JsonTextWriter::begin_object() {
    separate();
    out_->append('{');
    levels_.append(Level{});
}

void JsonTextWriter::end_object() {
    levels_.removeLast();
    out_->append('}');
}

void JsonTextWriter::begin_object_member(const char* key) {
    // Taken before name(), which may write a comma and sets has_element; cutting back to this
    // point drops comma, key and brace together.
    const qsizetype start = out_->size();
    const bool had_element = !levels_.isEmpty() && levels_.last().has_element;
    name(key);
    begin_object();
    levels_.last().member_start = start;
    levels_.last().outer_had_element = had_element;
}

void JsonTextWriter::end_object_member() {
    // A copy, because end_object() pops the entry.
    const Level level = levels_.last();
    end_object();
    // A level opened by plain begin_object() has member_start -1 and stays as {}.
    if (level.has_element || level.member_start < 0) return;
    out_->truncate(level.member_start);
    // Puts the comma state back, so an enclosing object member left with nothing else can be taken
    // out too.
    if (!levels_.isEmpty()) levels_.last().has_element = level.outer_had_element;
}

void JsonTextWriter::begin_array_member(const char* key) {
    name(key);
    begin_array();
}

void JsonTextWriter::begin_array() {
    separate();
    out_->append('[');
    levels_.append(Level{});
}

void JsonTextWriter::end_array() {
    levels_.removeLast();
    out_->append(']');
}

void JsonTextWriter::name(const char* key) {
    separate();
    out_->append('"');
    out_->append(key);
    out_->append("\":", 2);
    after_name_ = true;
}

void JsonTextWriter::number(double value) {
    separate();
    if (!std::isfinite(value)) {
        out_->append("null", 4);
        return;
    }
    out_->append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

void JsonTextWriter::integer(qint64 value) {
    separate();
    out_->append(QByteArray::number(value));
}

void JsonTextWriter::boolean(bool value) {
    separate();
    if (value)
        out_->append("true", 4);
    else
        out_->append("false", 5);
}

void JsonTextWriter::text(QStringView value) {
    separate();
    out_->append('"');
    qsizetype run_start = 0;
    // Runs of characters beyond ASCII go through Qt's UTF-8 encoder; ASCII is copied or escaped directly.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        // Both halves of a surrogate pair are above 0x80, so a pair is never split between two
        // encoder calls.
        if (c >= 0x80) continue;
        if (run_start < i) out_->append(value.sliced(run_start, i - run_start).toUtf8());
        run_start = i + 1;
        append_escaped_ascii(out_, c);
    }
    if (run_start < value.size()) out_->append(value.sliced(run_start).toUtf8());
    out_->append('"');
}

}  // namespace pelmar::brain::tagging
