#include "app/cli_dispatch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <QVariantMap>

#include "support/logging/log_categories.h"
#include "bus/command_router.h"

namespace pelmar::app {

void dispatch_cli_open(CommandRouter& router, const QStringList& paths) {
    qCInfo(brain_log()) << "[dispatch_cli_open] ENTERED with" << paths.size() << "paths";
    if (paths.isEmpty()) {
        qCWarning(brain_log()) << "[dispatch_cli_open] empty — nothing to do";
        return;
    }
    for (const QString& path : paths) {
        qCInfo(brain_log()) << "[dispatch_cli_open] issuing DOC_OPEN:" << path;
        const QVariantMap payload{{QStringLiteral("path"), path}, {QStringLiteral("tab_id"), 0}};
        router.issue_async(100, 0, QStringLiteral("main-cli"), payload);
    }
    qCInfo(brain_log()) << "[dispatch_cli_open] all dispatched";
}

void schedule_cli_dispatch(QObject* context, CommandRouter& router, const QStringList& paths,
                           std::function<bool()> window_ready) {
    QTimer::singleShot(0, context, [context, &router, paths, ready = std::move(window_ready)] {
        qCInfo(brain_log()) << "[CLI-DISPATCH] timer fired";
        // No pending events are handled first: they hold the window's first paint, which would show an empty
        // page area while the document waits. Opened now, the page is in the first picture the user sees.
        if (ready()) {
            qCInfo(brain_log()) << "[CLI-DISPATCH] window ready, dispatching";
            dispatch_cli_open(router, paths);
            return;
        }
        qCWarning(brain_log()) << "[CLI-DISPATCH] tab_manager NULL — retrying in 300ms";
        QTimer::singleShot(300, context, [&router, paths] {
            QCoreApplication::processEvents();
            dispatch_cli_open(router, paths);
        });
    });
}

}  // namespace pelmar::app
