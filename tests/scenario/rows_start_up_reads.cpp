// The window's start does not wait for the reads it makes after the first view: the document cache's disk
// quota (its tracking database) and the saved account session (the key store's answer). Each read is held
// here far longer than any pause the window may make; the window keeps turning its event loop meanwhile, shows
// what it does not know yet, and the feature works once the read is in.
#include <QTest>

#include <QAction>
#include <QApplication>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTimer>
#include <atomic>
#include <memory>

#include "account/login_dialog.h"
#include "account/session_manager.h"
#include "app/composition.h"
#include "core/persistent/orchestrator/cache_quota.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/document_cache_hookup.h"
#include "ui/main_window/main_window.h"
#include "ui/menu/help_menu.h"
#include "ui/menu/main_menu.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace
// keeps their file-local helpers apart.
namespace rows_start_up_reads {

using pelmar::core::persistent::orchestrator::PersistentBrain;
using pelmar::scenario::Scenario;

namespace {

constexpr int kTickMs = 20;
// The longest a read is held when the row never lets it go (the row failed early).
constexpr int kLongestHoldMs = 20000;
// How long the row lets the window run while a read is held, before it counts the window's turns.
constexpr int kHeldWatchMs = 500;

// A read held at a gate until the row lets it go; shared with the read's thread, which may outlive the row.
struct HeldRead {
    std::atomic<bool> inside{false};
    std::atomic<int> runs{0};
    QSemaphore gate;

    std::function<void()> observer(const std::shared_ptr<HeldRead>& self) const {
        return [self] {
            self->inside = true;
            self->gate.tryAcquire(1, kLongestHoldMs);
            self->inside = false;
            ++self->runs;
        };
    }
};

// Counts the turns of the GUI thread's event loop while the read is held: a timer of that thread fires only
// while its event loop turns.
class TurnsWhileHeld {
public:
    explicit TurnsWhileHeld(std::shared_ptr<HeldRead> read) : read_(std::move(read)) {
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (read_->inside) ++turns_;
        });
        timer_.start();
    }
    int turns() const { return turns_; }

private:
    std::shared_ptr<HeldRead> read_;
    QTimer timer_;
    int turns_ = 0;
};

// Restarts the program with the read held and watches the window for a while; false when the read never came.
bool restart_with_read_held(Scenario& s, const HeldRead& read) {
    if (!s.restart()) return false;
    if (!Scenario::wait([&] { return read.inside.load() || read.runs.load() >= 1; }, 15000)) return false;
    Scenario::wait([] { return false; }, kHeldWatchMs);
    return true;
}

}  // namespace

PELMAR_SCENARIO_ROW(startUpKeepsTheWindowTurningWhileTheCacheQuotaOpens) {
    const QString pdf = s.make_document(QStringLiteral("quota.pdf"),
                                        {QStringLiteral("Soup of the day"), QStringLiteral("Cafe au lait")});
    QVERIFY(!pdf.isEmpty());
    auto read = std::make_shared<HeldRead>();
    PersistentBrain::set_quota_open_observer(read->observer(read));
    const auto unset = qScopeGuard([read] {
        PersistentBrain::set_quota_open_observer({});
        read->gate.release(10);
    });
    TurnsWhileHeld window(read);

    QVERIFY(restart_with_read_held(s, *read));
    // About 25 turns fit in the watch; a window held by the open gets none.
    QVERIFY2(window.turns() >= 5,
             qPrintable(QStringLiteral("the window turned %1 times while the quota opened").arg(window.turns())));

    // A document opened while the quota is still on its way gets its cache.
    QVERIFY(s.open(pdf));
    PersistentBrain* brain = s.window().document_cache()->brain();
    const int tab = s.viewer()->tab_id();
    QVERIFY(Scenario::wait([&] { return brain->is_open(tab); }, 15000));
    QVERIFY(read->inside.load());
    QVERIFY(!brain->quota_ready());

    // Once the quota is in, it keeps account of that document too.
    read->gate.release();
    QVERIFY(Scenario::wait([&] { return brain->quota_ready(); }, 15000));
    pelmar::core::persistent::storage::DocumentRecord row;
    QVERIFY2(brain->quota()->get_doc(brain->doc_hash(tab), row),
             "the document opened while the quota opened was never recorded");
    QCOMPARE(row.page_count, 2);
}

PELMAR_SCENARIO_ROW(startUpKeepsTheWindowTurningWhileTheSavedSessionIsRead) {
    auto read = std::make_shared<HeldRead>();
    pelmar::SessionManager::set_read_observer(read->observer(read));
    const auto unset = qScopeGuard([read] {
        pelmar::SessionManager::set_read_observer({});
        read->gate.release(10);
    });
    TurnsWhileHeld window(read);

    QVERIFY(restart_with_read_held(s, *read));
    QVERIFY2(window.turns() >= 5, qPrintable(QStringLiteral("the window turned %1 times while the session was read")
                                                 .arg(window.turns())));

    // Meanwhile the menu offers no sign-in that could race the read, and says why.
    pelmar::ui::menu::HelpMenu* help = s.window().main_menu()->help_menu();
    QVERIFY(help->sign_in_action->isVisible());
    QVERIFY(!help->sign_in_action->isEnabled());
    QVERIFY(help->sign_in_action->text().contains(QStringLiteral("reading")));

    // Once read (nothing was saved in this row's fresh folders), Sign In is offered and opens its dialog.
    read->gate.release();
    QVERIFY(Scenario::wait([&] { return help->sign_in_action->isEnabled(); }, 15000));
    QVERIFY(!help->sign_out_action->isVisible());
    bool dialog_shown = false;
    Scenario::when([] { return qobject_cast<pelmar::ui::dialogs::LoginDialog*>(QApplication::activeModalWidget()); },
                   [&] {
                       dialog_shown = true;
                       QApplication::activeModalWidget()->close();
                   });
    QVERIFY(s.choose({QStringLiteral("Help"), QStringLiteral("Sign In...")}));
    QVERIFY(Scenario::wait([&] { return dialog_shown; }, 10000));
}

}  // namespace rows_start_up_reads
