#include "resources/icon_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares its symbol where it is used, so it must be used outside any namespace.
static int register_icon_resources() {
    Q_INIT_RESOURCE(icons);
    return 0;
}

namespace pelmar::resources {

void init_icons() {
    static const int registered = register_icon_resources();
    Q_UNUSED(registered);
}

}  // namespace pelmar::resources
