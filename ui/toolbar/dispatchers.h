#pragma once

#include "ui/base/component.h"

// The toolbars' command senders: each exists only to give its toolbar's commands their source name. They keep
// the base's tab (0), so every command goes to the window's active tab.
namespace pelmar::ui::toolbar {

class ModeDispatcher : public base::UiComponent {
public:
    using UiComponent::UiComponent;
    QString source_name() const override { return QStringLiteral("ModeToolbar"); }
};

class ZoomDispatcher : public base::UiComponent {
public:
    using UiComponent::UiComponent;
    QString source_name() const override { return QStringLiteral("ZoomToolbar"); }
};

class DocOpsDispatcher : public base::UiComponent {
public:
    using UiComponent::UiComponent;
    QString source_name() const override { return QStringLiteral("DocOpsToolbar"); }
};

class NavigationDispatcher : public base::UiComponent {
public:
    using UiComponent::UiComponent;
    QString source_name() const override { return QStringLiteral("Toolbar"); }
};

}  // namespace pelmar::ui::toolbar
