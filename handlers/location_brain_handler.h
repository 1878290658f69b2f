#pragma once

#include <QObject>

#include "bus/handler.h"

namespace pelmar {

class LocationBrain;

// Handler "location_brain": opens the location model to the command bus. The sixteen location commands set a
// tab's page sizes, zoom, scroll and viewport, convert between a page's PDF points and widget pixels,
// hit-test a widget point and read values back; each answers in its HandlerResult data. The tab is payload
// "tab_id" when present (even 0), else the Signal's tab. Keeps no state, emits nothing, touches neither
// bridge nor UI state.
class LocationBrainHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    // Works on LocationBrain::instance().
    explicit LocationBrainHandler(QObject* parent = nullptr);
    // Works on `brain` (not owned; must outlive the handler). For tests and tools that keep their own model.
    LocationBrainHandler(LocationBrain& brain, QObject* parent);

    // Answers its registration key, "location_brain".
    QString name() const override;
    // Ids outside 1520..1524 and 1530..1540 answer "Unknown LOC command"; a negative or NaN size for
    // LOC_SET_PAGE_SIZE (an absent "size" included) answers "Invalid size". Nothing else fails.
    HandlerResult on_signal(const Signal& s) override;

private:
    LocationBrain& brain_;
};

}  // namespace pelmar
