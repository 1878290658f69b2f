/*
 * Turns menu, toolbar, mouse, wheel and command-line input into command signals. The concrete
 * sources funnel through SourceBase::issue, which checks the enabled flag, adds the source's own
 * name and emits with tab 0. Event handlers first filter by button or wheel turn and build a small
 * payload; the trigger slots pass the caller's id and payload straight on. The command-line source
 * works in two steps, parse and then dispatch, with the path list kept between them.
 */
#include "bus/sources.h"

#include <QDebug>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <limits>

#include "support/logging/log_categories.h"

namespace pelmar::sources {

using namespace Qt::StringLiterals;

namespace {

constexpr CommandId kMiddleClick = 1374;
constexpr CommandId kSelectAll = 209;
constexpr CommandId kZoomIn = 300;
constexpr CommandId kZoomOut = 301;
constexpr CommandId kScrollBy = 398;
constexpr CommandId kDocOpen = 100;

// Widget coordinate as a payload int: nearest integer, halves away from zero, clamped to the int range
// (a value outside it would otherwise be undefined behaviour to convert). NaN becomes 0.
int to_pixel(double v) {
    // NaN fails both range comparisons below and would reach the cast, so it has to be caught
    // first.
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    // The limits are compared as doubles before the cast. For example, 2.5 gives 3, -2.5 gives -3
    // and 1e12 gives 2147483647.
    if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

QVariantMap point_payload(const QMouseEvent* event) {
    const QPointF p = event->position();
    return QVariantMap{{u"x"_s, to_pixel(p.x())}, {u"y"_s, to_pixel(p.y())}};
}

}  // namespace

SourceBase::SourceBase(QObject* parent) : QObject(parent) {}

bool SourceBase::issue(CommandId id, const QVariantMap& payload) {
    if (!is_enabled()) return false;
    // Directly connected slots run inside this emit. The true returned afterwards means the signal
    // went out, not that a handler accepted the command.
    emit command_issued(id, 0, name(), payload);
    return true;
}

MenuSource::MenuSource(QObject* parent) : SourceBase(parent) {}
QString MenuSource::name() const {
    return u"Menu"_s;
}
void MenuSource::trigger(CommandId id, const QVariantMap& payload) {
    issue(id, payload);
}

ToolbarSource::ToolbarSource(QObject* parent) : SourceBase(parent) {}
QString ToolbarSource::name() const {
    return u"Toolbar"_s;
}
void ToolbarSource::trigger(CommandId id, const QVariantMap& payload) {
    issue(id, payload);
}

KeyboardSource::KeyboardSource(QObject* parent) : SourceBase(parent) {}
QString KeyboardSource::name() const {
    return u"Keyboard"_s;
}
bool KeyboardSource::handle_key(QKeyEvent*) {
    return false;
}
void KeyboardSource::trigger(CommandId id, const QVariantMap& payload) {
    issue(id, payload);
}

CommentSource::CommentSource(QObject* parent) : SourceBase(parent) {}
QString CommentSource::name() const {
    return u"Comment"_s;
}
void CommentSource::trigger(CommandId id, const QVariantMap& payload) {
    issue(id, payload);
}

MouseSource::MouseSource(QObject* parent) : SourceBase(parent) {}
QString MouseSource::name() const {
    return u"Mouse"_s;
}

bool MouseSource::handle_press(QMouseEvent* event) {
    // issue() would also refuse a disabled source; testing here avoids building a payload for
    // nothing.
    if (!event || !is_enabled() || event->button() != Qt::MiddleButton) return false;
    return issue(kMiddleClick, point_payload(event));
}

bool MouseSource::handle_double_click(QMouseEvent* event) {
    if (!event || !is_enabled() || event->button() != Qt::LeftButton) return false;
    return issue(kSelectAll, point_payload(event));
}

bool MouseSource::handle_release(QMouseEvent*) {
    return false;
}

WheelSource::WheelSource(QObject* parent) : SourceBase(parent) {}
QString WheelSource::name() const {
    return u"Wheel"_s;
}

bool WheelSource::handle_wheel(QWheelEvent* event) {
    if (!event || !is_enabled()) return false;
    // A purely horizontal turn has a y of 0 and is left unhandled.
    const int delta = event->angleDelta().y();
    if (delta == 0) return false;
    CommandId id = kScrollBy;
    // Only the sign picks the zoom command: with Ctrl held, 120 gives 300 and -120 gives 301.
    // testFlag ignores other modifiers, so Ctrl+Shift zooms too.
    if (event->modifiers().testFlag(Qt::ControlModifier)) id = delta > 0 ? kZoomIn : kZoomOut;
    return issue(id, QVariantMap{{u"delta"_s, delta}});
}

TouchSource::TouchSource(QObject* parent) : SourceBase(parent) {}
QString TouchSource::name() const {
    return u"Touch"_s;
}

CliSource::CliSource(QObject* parent) : SourceBase(parent) {}
QString CliSource::name() const {
    return u"Cli"_s;
}

void CliSource::parse(int argc, const char* const* argv) {
    paths_.clear();
    // Starts at 1 to skip the program name; argv is tested before it is indexed.
    for (int i = 1; argv && i < argc; ++i) {
        if (!argv[i]) continue;
        const QFileInfo info(QString::fromLocal8Bit(argv[i]));
        // suffix() is the text after the last dot, so "report.v2.PDF" passes while a file named
        // just "pdf" does not.
        if (info.exists() && info.isFile() && info.suffix().compare(u"pdf"_s, Qt::CaseInsensitive) == 0) {
            paths_.append(info.absoluteFilePath());
        }
    }
    qCInfo(source_log) << "CliSource: found" << paths_.size() << "PDF(s)";
}

void CliSource::feed(int argc, const char* const* argv) {
    parse(argc, argv);
}

void CliSource::dispatch() {
    // While the source is disabled each issue() does nothing, yet the paths remain for a later
    // dispatch.
    for (const QString& path : std::as_const(paths_)) issue(kDocOpen, QVariantMap{{u"path"_s, path}});
}

}  // namespace pelmar::sources
