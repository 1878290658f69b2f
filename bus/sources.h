#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "bus/signal.h"

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

// Input sources: small named objects that turn one kind of input into commands. A source never calls a
// handler; it emits command_issued(id, 0, name(), payload), which a SourceRegistry connects to the router.
// The tab is always 0 (handlers fall back to the payload's "tab_id" or the active tab). A disabled source
// issues nothing. GUI thread only.
namespace pelmar::sources {

// Interface of every source. Enabled from construction on.
class ISource {
public:
    virtual ~ISource() = default;
    // The source name the router checks against a command's admitted sources.
    virtual QString name() const = 0;
    virtual bool is_enabled() const { return enabled; }
    virtual void set_enabled(bool on) { enabled = on; }

protected:
    bool enabled = true;
};

// Common base of the concrete sources: a QObject carrying the command_issued signal.
class SourceBase : public QObject, public ISource {
    Q_OBJECT
public:
    explicit SourceBase(QObject* parent = nullptr);

signals:
    void command_issued(pelmar::CommandId id, pelmar::TabId tab, const QString& source,
                        const QVariantMap& payload);

protected:
    // Emits command_issued(id, 0, name(), payload) when enabled; returns whether it did.
    bool issue(CommandId id, const QVariantMap& payload = {});
};

// Menu picks; name "Menu".
class MenuSource : public SourceBase {
    Q_OBJECT
public:
    explicit MenuSource(QObject* parent = nullptr);
    QString name() const override;
public slots:
    // Issues `id` with `payload` (nothing when disabled).
    void trigger(pelmar::CommandId id, const QVariantMap& payload = {});
};

// Toolbar clicks; name "Toolbar".
class ToolbarSource : public SourceBase {
    Q_OBJECT
public:
    explicit ToolbarSource(QObject* parent = nullptr);
    QString name() const override;
public slots:
    // Issues `id` with `payload` (nothing when disabled).
    void trigger(pelmar::CommandId id, const QVariantMap& payload = {});
};

// Keyboard commands issued by code; name "Keyboard". Key presses themselves go through ShortcutRegistry.
class KeyboardSource : public SourceBase {
    Q_OBJECT
public:
    explicit KeyboardSource(QObject* parent = nullptr);
    QString name() const override;
    // Takes no key events: issues nothing and returns false for every event, null included.
    bool handle_key(QKeyEvent* event);
public slots:
    // Issues `id` with `payload` (nothing when disabled).
    void trigger(pelmar::CommandId id, const QVariantMap& payload = {});
};

// Comment actions; name "Comment".
class CommentSource : public SourceBase {
    Q_OBJECT
public:
    explicit CommentSource(QObject* parent = nullptr);
    QString name() const override;
public slots:
    // Issues `id` with `payload` (nothing when disabled).
    void trigger(pelmar::CommandId id, const QVariantMap& payload = {});
};

// Mouse buttons; name "Mouse". Coordinates in the payload are widget pixels rounded half away from zero and
// clamped to the int range. Each handler returns whether it issued a command (false for a null event).
class MouseSource : public SourceBase {
    Q_OBJECT
public:
    explicit MouseSource(QObject* parent = nullptr);
    QString name() const override;
    // Middle button: issues 1374 with {"x", "y"}.
    bool handle_press(QMouseEvent* event);
    // Left button: issues EDIT_SELECT_ALL (209) with {"x", "y"}.
    bool handle_double_click(QMouseEvent* event);
    // Takes nothing; always false.
    bool handle_release(QMouseEvent* event);
};

// The wheel; name "Wheel". Ctrl+wheel zooms (300 away from the user, 301 towards), otherwise NAV_SCROLL_BY
// (398); the payload is {"delta": vertical angle delta in eighths of a degree}. A zero vertical delta issues
// nothing.
class WheelSource : public SourceBase {
    Q_OBJECT
public:
    explicit WheelSource(QObject* parent = nullptr);
    QString name() const override;
    // Returns whether a command was issued (false for a null event, a disabled source or no vertical turn).
    bool handle_wheel(QWheelEvent* event);
};

// Touch input; name "Touch". Issues nothing yet.
class TouchSource : public SourceBase {
    Q_OBJECT
public:
    explicit TouchSource(QObject* parent = nullptr);
    QString name() const override;
};

// Command-line arguments; name "Cli". Keeps the absolute paths of existing regular files whose suffix is
// "pdf" (any case), in argument order, duplicates kept; other arguments are dropped silently.
class CliSource : public SourceBase {
    Q_OBJECT
public:
    explicit CliSource(QObject* parent = nullptr);
    QString name() const override;
    // Replaces `paths` from argv[1..argc-1] (local 8-bit encoding; relative paths against the current folder)
    // and logs "CliSource: found <n> PDF(s)" to "pelmar.sources". argc <= 1 or a null argv yields no paths.
    void parse(int argc, const char* const* argv);
    // Same as parse.
    void feed(int argc, const char* const* argv);
    // Issues DOC_OPEN (100) with {"path": p} for each kept path; `paths` stays, so a second call repeats
    // them.
    void dispatch();
    // The paths found by the last parse.
    const QStringList& paths() const { return paths_; }

private:
    QStringList paths_;
};

}  // namespace pelmar::sources
