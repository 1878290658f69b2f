/*
 * Walks the operations of one content stream once and cuts them into components, following the
 * graphics and text state so that paths, XObjects and text outside BT/ET can get page-space boxes.
 * `step` hands each operation to the open text block, the open path, or a pending list of state
 * operations. That list becomes a component of its own before a text block, path construction,
 * XObject or stray text begins, so earlier state changes stay ahead of what they affect. `run`
 * closes whatever is still open at the end. What cannot be measured gets no box, and text blocks
 * are not measured at all.
 */
#include "content_filter/components.h"

#include <cmath>
#include <exception>
#include <set>

#include "content_filter/xobjects.h"
#include "text_format.h"

namespace pelmar::vantrel {

namespace {

using Kind = ContentComponent::Kind;

// Text whose width is smaller than this in absolute value counts as having no extent in
// `text_box`.
constexpr double kEpsilon = 2.220446049250313e-16;

const std::set<std::string>& path_construction() {
    static const std::set<std::string> ops = {"m", "l", "c", "v", "y", "h", "re"};
    return ops;
}

// Any of these closes the current path component. `n` paints nothing but still ends the path, so
// it belongs here: in `W n` it completes a clipping path.
const std::set<std::string>& path_ending() {
    static const std::set<std::string> ops = {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"};
    return ops;
}

// Tracked both inside and outside text objects, because the font and the matrices set in one place
// are still needed to measure text shown later outside BT/ET.
const std::set<std::string>& text_state_ops() {
    static const std::set<std::string> ops = {"Tf", "Tm", "Td", "TD", "T*", "Tc",
                                              "Tw", "Tz", "TL", "Ts", "Tr"};
    return ops;
}

// An index past the end, or an operand that is not a number, gives nothing, so callers leave the
// state as it was instead of working with a made-up zero.
std::optional<double> number_at(const std::vector<QPDFObjectHandle>& operands, std::size_t i) {
    if (i >= operands.size()) return std::nullopt;
    QPDFObjectHandle o = operands[i];
    double v = 0;
    if ((o.isInteger() || o.isReal()) && o.getValueAsNumber(v)) return v;
    return std::nullopt;
}

// qpdf names carry their leading slash. The state stores font names without it, and `metrics_for`
// puts it back for the dictionary lookup.
std::string strip_slash(const std::string& name) {
    return !name.empty() && name[0] == '/' ? name.substr(1) : name;
}

// The walk over one stream's operations.
class ComponentParser {
public:
    // A null handle or any other non-dictionary counts as having no resources; fonts and XObjects
    // are then not looked up, and their components go without a box.
    ComponentParser(QPDF& document, QPDFObjectHandle resources)
        : document_(document),
          resources_(resources),
          has_resources_(resources.isInitialized() && resources.isDictionary()) {}

    // Good for one call per parser, since the component list is moved out at the end. A text block
    // still open here, with no ET seen, becomes a component like a finished one.
    std::vector<ContentComponent> run(const std::vector<Operation>& operations) {
        for (const Operation& op : operations) step(op);
        flush_graphics_ops(components_, pending_);
        if (!text_ops_.empty()) push(Kind::TextBlock, std::move(text_ops_));
        // A path that never reached its painting operator (for example split across two content streams) is
        // kept as it is rather than lost.
        if (!path_ops_.empty()) push(Kind::Path, std::move(path_ops_));
        return std::move(components_);
    }

private:
    void push(Kind kind, std::vector<Operation> ops, std::optional<BoundingBox> box = std::nullopt) {
        components_.push_back(ContentComponent{kind, std::move(ops), box});
    }

    // The order of the tests matters: BT and ET come first, then an open text object swallows
    // everything else, so the path, XObject and stray-text branches below run only outside text
    // objects.
    void step(const Operation& op) {
        if (op.op == "BT") {
            flush_graphics_ops(components_, pending_);
            // A BT that arrives while a block is still open closes that block as its own
            // component, so its operations are kept apart from the new one.
            if (!text_ops_.empty()) {
                push(Kind::TextBlock, std::move(text_ops_));
                text_ops_.clear();
            }
            text_ops_.push_back(op);
            // A text object starts with both matrices at identity. The font name and size are left
            // alone, so a Tf seen earlier stays in force.
            state_.text_matrix = Matrix{};
            state_.line_matrix = Matrix{};
            state_.text_x = state_.text_y = 0;
            state_.char_spacing = state_.word_spacing = state_.leading = state_.text_rise = 0;
            state_.horizontal_scaling = 1;
            in_text_ = true;
            return;
        }
        if (op.op == "ET") {
            text_ops_.push_back(op);
            push(Kind::TextBlock, std::move(text_ops_));
            text_ops_.clear();
            in_text_ = false;
            return;
        }
        if (in_text_) {
            // The block is kept whole, so only the operators that change text state are followed
            // here; shown strings are stored without being measured.
            text_ops_.push_back(op);
            if (text_state_ops().count(op.op)) update_text_state(op, false);
            return;
        }
        if (path_construction().count(op.op)) {
            construct_path(op);
        } else if (op.op == "W" || op.op == "W*") {
            path_ops_.push_back(op);
        } else if (path_ending().count(op.op)) {
            end_path(op);
        } else if (op.op == "q") {
            // The copy includes the font and text matrices as well as the ctm, so the matching Q
            // brings all of them back.
            stack_.push_back(state_);
            pending_.push_back(op);
        } else if (op.op == "Q") {
            // An unmatched Q leaves the tracked state unchanged, but the operation itself is still
            // kept.
            if (!stack_.empty()) {
                state_ = stack_.back();
                stack_.pop_back();
            }
            pending_.push_back(op);
        } else if (op.op == "cm") {
            // The new matrix applies before the old ctm. From identity, `2 0 0 2 10 20 cm` sends
            // the point (5, 5) to (20, 30). With bad operands the ctm stays as it was and the
            // operation is still kept.
            if (auto m = extract_matrix(op.operands)) state_.apply_transform(*m);
            pending_.push_back(op);
        } else if (op.op == "Do") {
            place_xobject(op);
        } else if (is_text_showing(op.op)) {
            orphaned_text(op);
        } else if (text_state_ops().count(op.op)) {
            update_text_state(op, true);
            pending_.push_back(op);
        } else {
            // Every operator not recognised above travels with the state operations, which the
            // filter keeps, so an unknown operator is not lost.
            pending_.push_back(op);
        }
    }

    // Keeps `text_x` and `text_y` in step with the matrix; set the text matrix through here, or
    // the debug positions go stale.
    void set_text_matrix(const Matrix& m) {
        state_.text_matrix = m;
        state_.text_x = m.e;
        state_.text_y = m.f;
    }

    // Td with (tx, ty): the line matrix moves, the text matrix follows.
    void move_line(double tx, double ty) {
        // The offset applies before the line matrix, so it is measured in that matrix's units:
        // with a line matrix scaled by 2, a move of (10, 0) shifts the line by 20.
        state_.line_matrix = Matrix::translation(tx, ty).then(state_.line_matrix);
        set_text_matrix(state_.line_matrix);
    }

    void position_line(const std::string& op) {
        write_diagnostic("[DEBUG] " + op + " outside BT/ET: pos = (" + format_fixed(state_.text_x, 1) + ", " +
                         format_fixed(state_.text_y, 1) + ")\n");
    }

    // `outside` decides only whether debug lines are written; the state changes are the same
    // either way. An operand that is missing or not a number leaves its field unchanged.
    void update_text_state(const Operation& op, bool outside) {
        const auto& o = op.operands;
        if (op.op == "Tf") {
            QPDFObjectHandle name = o.empty() ? QPDFObjectHandle::newNull() : o[0];
            // Name and size are taken separately, so a Tf with a usable name but no usable size
            // switches the font and keeps the previous size.
            if (name.isName()) state_.font_name = strip_slash(name.getName());
            if (auto size = number_at(o, 1)) {
                state_.font_size = *size;
                if (outside)
                    write_diagnostic("[DEBUG] Tf outside BT/ET: font size = " + format_fixed(*size, 1) +
                                     "\n");
            }
        } else if (op.op == "Tm") {
            if (auto m = extract_matrix(o)) {
                // Tm replaces both matrices outright. The line matrix must follow, because later
                // Td and T* moves start from it.
                state_.line_matrix = *m;
                set_text_matrix(*m);
            }
            if (outside) position_line(op.op);
        } else if (op.op == "Td" || op.op == "TD") {
            auto tx = number_at(o, 0);
            auto ty = number_at(o, 1);
            if (tx && ty) {
                move_line(*tx, *ty);
                // Leading is the negated vertical move: `0 -14 TD` moves down 14 and sets the
                // leading to 14, so a following T* moves down 14 again.
                if (op.op == "TD") state_.leading = -*ty;
            }
            if (outside) position_line(op.op);
        } else if (op.op == "T*") {
            move_line(0, -state_.leading);
        } else if (op.op == "Tc") {
            if (auto v = number_at(o, 0)) state_.char_spacing = *v;
        } else if (op.op == "Tw") {
            if (auto v = number_at(o, 0)) state_.word_spacing = *v;
        } else if (op.op == "Tz") {
            // The operand is a percentage and the state holds a factor, so 80 is stored as 0.8.
            if (auto v = number_at(o, 0)) state_.horizontal_scaling = *v / 100.0;
        } else if (op.op == "TL") {
            if (auto v = number_at(o, 0)) state_.leading = *v;
        } else if (op.op == "Ts") {
            if (auto v = number_at(o, 0)) state_.text_rise = *v;
        }
    }

    // Points are mapped when they are added, under the ctm in force at that moment, so `points_`
    // is in page space and needs no further transform when the path ends.
    void add_point(double x, double y) { points_.push_back(state_.ctm.map(x, y)); }

    void construct_path(const Operation& op) {
        // State operations seen so far must come before the path in the output, since they set the
        // colours and matrix it is drawn with.
        flush_graphics_ops(components_, pending_);
        path_ops_.push_back(op);
        const auto& o = op.operands;
        if (op.op == "m") {
            auto x = number_at(o, 0), y = number_at(o, 1);
            if (x && y) {
                add_point(*x, *y);
                // Stored after mapping, so that `h` can add it back without applying the ctm a
                // second time.
                subpath_start_ = points_.back();
            }
        } else if (op.op == "l") {
            auto x = number_at(o, 0), y = number_at(o, 1);
            if (x && y) add_point(*x, *y);
        } else if (op.op == "c" || op.op == "v" || op.op == "y") {
            // The end point is the last operand pair for all three curve operators, which is why
            // it is counted from the back: c has six operands, v and y have four.
            if (o.size() >= 2) {
                auto x = number_at(o, o.size() - 2), y = number_at(o, o.size() - 1);
                if (x && y) add_point(*x, *y);
            }
        } else if (op.op == "h") {
            if (!points_.empty()) points_.push_back(subpath_start_);
        } else if (op.op == "re") {
            auto x = number_at(o, 0), y = number_at(o, 1), w = number_at(o, 2), h = number_at(o, 3);
            if (x && y && w && h) {
                // All four corners are mapped, not just two opposite ones, because a rotated or
                // skewed ctm can put any of them on the edge of the page-space box.
                add_point(*x, *y);
                add_point(*x + *w, *y);
                add_point(*x + *w, *y + *h);
                add_point(*x, *y + *h);
            }
        }
    }

    // Closes the path with a box around the points gathered so far, then empties both lists so the
    // next path starts clean.
    void end_path(const Operation& op) {
        path_ops_.push_back(op);
        push(Kind::Path, std::move(path_ops_), bounds_of(points_));
        path_ops_.clear();
        points_.clear();
    }

    void place_xobject(const Operation& op) {
        QPDFObjectHandle resource = op.operands.empty() ? QPDFObjectHandle::newNull() : op.operands[0];
        // Without a name there is nothing to look up, so the operation joins the state operations
        // and is kept.
        if (!resource.isName()) {
            pending_.push_back(op);
            return;
        }
        flush_graphics_ops(components_, pending_);
        if (!has_resources_) {
            push(Kind::FormXObject, {op});
            return;
        }
        const std::string name = strip_slash(resource.getName());
        switch (get_xobject_type(document_, resources_, name)) {
            case XObjectType::Image:
                // An image is drawn in the unit square of the current space, so the ctm alone
                // gives its box.
                push(Kind::ImageXObject, {op}, calculate_image_bbox(state_.ctm));
                break;
            case XObjectType::Form: {
                // The form's own object is needed to work out its box; without an object id the
                // component goes unmeasured and is therefore kept.
                auto id = get_xobject_object_id(resources_, name);
                push(Kind::FormXObject, {op},
                     id ? calculate_form_xobject_bbox(document_, id.value(), state_.ctm) : std::nullopt);
                break;
            }
            case XObjectType::Other:
                push(Kind::FormXObject, {op});
                break;
        }
    }

    // Looks a font up in /Font by resource name and picks the reader by /Subtype. Only successes
    // are cached, so a font that fails is tried again at its next use. A missing entry, an
    // unhandled subtype or an exception all give nothing, which makes the caller keep the text.
    std::optional<FontMetrics> metrics_for(const std::string& name) {
        if (auto it = font_cache_.find(name); it != font_cache_.end()) return it->second;
        if (!has_resources_) return std::nullopt;
        try {
            auto fonts = resolve_to_owned(document_, resources_.getKey("/Font"));
            if (!fonts || !fonts->isDictionary()) return std::nullopt;
            auto font = resolve_to_owned(document_, fonts->getKey("/" + name));
            if (!font) return std::nullopt;
            QPDFObjectHandle dict = font->isStream() ? font->getDict() : *font;
            if (!dict.isDictionary()) return std::nullopt;
            QPDFObjectHandle subtype = dict.getKey("/Subtype");
            if (!subtype.isName()) return std::nullopt;
            std::optional<FontMetrics> metrics;
            const std::string kind = subtype.getName();
            if (kind == "/Type0")
                metrics = parse_type0_font(document_, dict);
            else if (kind == "/Type1" || kind == "/TrueType")
                metrics = parse_type1_font(document_, dict);
            else if (kind == "/Type3")
                metrics = parse_type3_font(document_, dict);
            if (metrics) font_cache_.emplace(name, *metrics);
            return metrics;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // GraphicsState components are never dropped by the filter, so filing the operation there
    // guarantees that text of unknown extent stays.
    void keep_unmeasured(const Operation& op) { push(Kind::GraphicsState, {op}); }

    // Measures one text-showing operation outside BT/ET, gives it a box and advances the text
    // matrix. Without a font, its metrics or a measurable operand, the operation is kept
    // unmeasured instead.
    void orphaned_text(const Operation& op) {
        flush_graphics_ops(components_, pending_);
        if (!state_.font_name) {
            write_diagnostic("[WARNING] Orphaned '" + op.op +
                             "' encountered without active font - keeping in stream\n");
            keep_unmeasured(op);
            return;
        }
        auto metrics = metrics_for(*state_.font_name);
        if (!metrics) {
            write_diagnostic("[WARNING] Could not load metrics for font '" + utf8_lossy(*state_.font_name) +
                             "' - keeping orphaned text\n");
            keep_unmeasured(op);
            return;
        }
        const auto& o = op.operands;
        QPDFObjectHandle shown;
        if (op.op == "Tj" || op.op == "TJ") {
            if (!o.empty()) shown = o[0];
        } else if (op.op == "'") {
            // The single quote moves to the next line before showing, so the move has to precede
            // the box computation below.
            move_line(0, -state_.leading);
            if (!o.empty()) shown = o[0];
        } else {  // the double-quote operator
            // The double quote takes word spacing, then character spacing, then the string. Both
            // spacings stay in the state for later text.
            if (auto aw = number_at(o, 0)) state_.word_spacing = *aw;
            if (auto ac = number_at(o, 1)) state_.char_spacing = *ac;
            move_line(0, -state_.leading);
            if (o.size() >= 3) shown = o[2];
        }
        const TextState text{state_.font_size, state_.char_spacing, state_.word_spacing,
                             state_.horizontal_scaling};
        std::optional<double> width;
        if (shown.isInitialized()) {
            if (op.op == "TJ") {
                if (shown.isArray())
                    width = measure_text_from_array(shown.getArrayAsVector(), *metrics, text);
            } else {
                width = measure_text_from_string(shown, *metrics, text);
            }
        }
        if (!width) {
            keep_unmeasured(op);
            return;
        }
        const double w = *width;
        // The box must be taken before the matrix advances. With an identity matrix moved to x =
        // 100 and a width of 25, the box spans 100 to 125 and the next string starts at 125.
        std::optional<BoundingBox> box = text_box(w, *metrics);
        set_text_matrix((metrics->vertical ? Matrix::translation(0, -w) : Matrix::translation(w, 0))
                            .then(state_.text_matrix));
        push(Kind::OrphanedText, {op}, box);
    }

    std::optional<BoundingBox> text_box(double w, const FontMetrics& metrics) const {
        // Text with no extent gets no box, so the filter keeps it.
        if (std::fabs(w) < kEpsilon) return std::nullopt;
        const double s = state_.font_size, r = state_.text_rise;
        double x0, x1, y0, y1;
        if (!metrics.vertical) {
            // Font metrics are in thousandths of the font size. At size 10 with descent -200,
            // ascent 800 and no rise, the box runs from -2 to 8. If the ascent does not reach 0.1
            // above the lower edge, the top is set there so the box keeps some height.
            const double lower = r + s * metrics.descent / 1000.0;
            const double upper = r + s * metrics.ascent / 1000.0;
            double top = lower + 0.1;
            if (std::isnan(top) || upper > top) top = upper;
            x0 = 0, x1 = w, y0 = lower, y1 = top;
        } else {
            // Vertical text runs down from the origin and is centred on it. The figures above give
            // a height of 10 and x from -5 to 5; half the font size is the least extent allowed.
            double height = std::fabs(s * metrics.ascent / 1000.0 - s * metrics.descent / 1000.0);
            if (std::isnan(height) || s * 0.5 > height) height = s * 0.5;
            const double half = height * 0.5;
            x0 = -half, x1 = half, y0 = -w, y1 = 0;
        }
        // Text space goes through the text matrix first and the ctm second, which puts the box in
        // page space.
        const Matrix m = state_.text_matrix.then(state_.ctm);
        return bounds_of(map_points({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, m));
    }

    QPDF& document_;
    QPDFObjectHandle resources_;
    bool has_resources_;
    std::vector<ContentComponent> components_;
    // State operations waiting to be flushed; they must become a component before any other kind
    // is started, or they would end up behind what they affect.
    std::vector<Operation> pending_;
    std::vector<Operation> text_ops_;
    std::vector<Operation> path_ops_;
    std::vector<Point> points_;
    Point subpath_start_{0, 0};
    bool in_text_ = false;
    GraphicsState state_;
    std::vector<GraphicsState> stack_;
    std::map<std::string, FontMetrics> font_cache_;
};

}  // namespace

bool ContentComponent::clips() const {
    if (kind != Kind::Path) return false;
    for (const Operation& op : operations)
        if (op.op == "W" || op.op == "W*") return true;
    return false;
}

std::optional<Matrix> extract_matrix(const std::vector<QPDFObjectHandle>& operands) {
    if (operands.size() < 6) return std::nullopt;
    double v[6];
    for (std::size_t i = 0; i < 6; ++i) {
        auto n = number_at(operands, i);
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

void flush_graphics_ops(std::vector<ContentComponent>& components, std::vector<Operation>& pending) {
    if (pending.empty()) return;
    // The move leaves `pending` in an unspecified state, so it is cleared before the caller goes
    // on using it.
    components.push_back(ContentComponent{Kind::GraphicsState, std::move(pending), std::nullopt});
    pending.clear();
}

std::vector<ContentComponent> parse_into_components(QPDF& document, const std::vector<Operation>& operations,
                                                    QPDFObjectHandle resources) {
    return ComponentParser(document, resources).run(operations);
}

}  // namespace pelmar::vantrel
