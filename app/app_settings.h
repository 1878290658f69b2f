#pragma once

#include <QObject>

namespace pelmar {

// How a PDF opened while the program runs is shown.
enum OpenBehavior : int {
    OpenTabs = 0,    // in a new tab of the same window
    OpenWindow = 1,  // in a new window
    OpenAsk = 2,     // ask each time
};

// The application preferences: today one value, the OpenBehavior, kept in group "Behavior" of "pelmar.ini".
// Each load and save opens the file afresh and closes it before returning, so it merges with the other writers
// of the file. GUI thread only.
class AppSettings : public QObject {
    Q_OBJECT
public:
    // The process-wide object, made (and loaded) on first call, destroyed at program exit. The organisation and
    // application names must be set before the first call, or the wrong file is read.
    static AppSettings* instance();

    // Starts at OpenTabs, then loads.
    explicit AppSettings(QObject* parent = nullptr);

    // Reads "Behavior/open_behavior" (default 0). Any stored integer is kept, in range or not.
    void load();
    // Writes the value and flushes the file. Returns false, with a warning, when the file could not be written;
    // the value in memory stays.
    bool save();
    OpenBehavior open_behavior() const { return behavior_; }
    // With a new value: stores it, saves, then emits open_behavior_changed (also when saving failed, since the
    // value does take effect for this run). Returns the save's result; an unchanged value returns true and does
    // nothing else.
    bool set_open_behavior(OpenBehavior b);

signals:
    void open_behavior_changed(pelmar::OpenBehavior b);

private:
    OpenBehavior behavior_ = OpenTabs;
};

}  // namespace pelmar
