// Rows of the window table for what menus and labels say: no two entries of one menu share an Alt letter,
// texts have no missing-glyph boxes, clipped labels or stray mnemonics, one ellipsis style, and the Open dialog
// never pre-fills a folder's name. Read from outside where a user reads them: tesseract on the screen's
// pixels.
#include <QTest>

#include <QApplication>
#include <QDockWidget>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include "brain/tagging/tagging_brain.h"
#include "ui/tagging/tag_docks.h"
#include "ui/tagging/tag_find_replace_panel.h"
#include "ui/tagging/tag_sidebar.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/base/prompts.h"
#include "ui/main_window/main_window.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_menus_texts {

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;

namespace {

const QStringList kPages{
    QStringLiteral("Dear Jenny, the quarterly report is enclosed; please check page two."),
    QStringLiteral("Figures for July and August, typed quickly, may hold a typo or two."),
};

// The Alt letter of a menu text ("Fit &Width" → 'w'), or 0.
QChar mnemonic_of(const QString& text) {
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&')) continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text.at(i + 1).toLower();
    }
    return {};
}

// Every menu reachable from the menu bar, each once.
QList<QMenu*> all_menus(QMenuBar* bar) {
    QList<QMenu*> menus;
    QList<QAction*> pending = bar->actions();
    while (!pending.isEmpty()) {
        QAction* action = pending.takeFirst();
        if (QMenu* menu = action->menu(); menu && !menus.contains(menu)) {
            menus << menu;
            pending << menu->actions();
        }
    }
    return menus;
}

// The visible tool tip's text, read off the screen; empty when none shows within the wait.
// The tool tip now on screen: the text Qt shows, taken as soon as it appears (a tip hides itself after some
// seconds, which reading the screen on a busy machine can outlast), and the text read off the screen.
struct ToolTipSeen {
    QString shown;
    QString read;
};

ToolTipSeen tool_tip_on_screen() {
    QWidget* tip = nullptr;
    Scenario::wait(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->inherits("QTipLabel")) tip = w;
            return tip != nullptr;
        },
        10000);
    if (!tip) return {};
    ToolTipSeen seen{QToolTip::isVisible() ? QToolTip::text() : QString(), QString()};
    scenario::XInput::settle(200);
    seen.read = scenario::screen_text(Scenario::global_rect(tip)).value_or(QString());
    return seen;
}

// Characters of `text` the widget's font has no glyph for (they paint as boxes).
QString missing_glyphs(const QWidget* widget, const QString& text) {
    const QFontMetrics metrics(widget->font());
    QString missing;
    for (const uint code : text.toUcs4())
        if (code > 0x20 && code != 0xFE0F && !metrics.inFontUcs4(code)) missing += QString::fromUcs4(&code, 1);
    return missing;
}

// The texts a widget paints: a label's, a button's, a dock's title.
QString painted_text(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* dock = qobject_cast<const QDockWidget*>(widget)) return dock->windowTitle();
    return {};
}

// Every visible label, button and dock under `root` whose text has a character the font lacks; and every
// push button whose text is wider than the button, each as "text (why)".
QStringList bad_texts(QWidget* root) {
    QStringList bad;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->isVisible()) continue;
        const QString text = painted_text(w);
        if (text.isEmpty()) continue;
        if (const QString missing = missing_glyphs(w, text); !missing.isEmpty())
            bad << QStringLiteral("%1 (no glyph for %2)").arg(text, missing);
        if (const auto* button = qobject_cast<const QPushButton*>(w)) {
            QString shown = button->text();
            shown.remove(QLatin1Char('&'));
            const int needed = QFontMetrics(button->font()).horizontalAdvance(shown);
            if (needed > button->contentsRect().width() - 4)
                bad << QStringLiteral("%1 (clipped: %2 px of text in %3 px)")
                           .arg(shown)
                           .arg(needed)
                           .arg(button->contentsRect().width());
        }
    }
    return bad;
}

}  // namespace

// No two visible entries of one menu share an Alt letter; typed through the X server, Alt+T then D opens
// Tools › Draw (it used to stop on "Auto-Detect Tags", which had the same letter).
PELMAR_SCENARIO_ROW(noAltLetterClashInsideAMenu) {
    QStringList clashes;
    for (QMenu* menu : all_menus(s.window().menuBar())) {
        QHash<QChar, QString> seen;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible()) continue;
            const QChar letter = mnemonic_of(action->text());
            if (letter.isNull()) continue;
            if (seen.contains(letter))
                clashes << QStringLiteral("%1: '%2' and '%3' on Alt+%4")
                               .arg(menu->title(), seen.value(letter), action->text(), letter);
            seen.insert(letter, action->text());
        }
    }
    QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QStringLiteral("; "))));

    QAction* tools = s.menu_action({QStringLiteral("Tools")});
    QAction* draw = s.menu_action({QStringLiteral("Tools"), QStringLiteral("Draw")});
    QVERIFY(tools && draw && draw->menu());
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Alt+T"))));
    QTRY_VERIFY(tools->menu()->isVisible());
    QVERIFY(s.input().key(QKeySequence(Qt::Key_D)));
    QTRY_VERIFY(draw->menu()->isVisible());
    for (int i = 0; i < 3; ++i) s.input().key(QKeySequence(Qt::Key_Escape));
}

// The window's and its docks' texts have no character the font lacks (no boxes), no button clips its text,
// and the tag find-and-replace dock's title carries no mnemonic mark.
PELMAR_SCENARIO_ROW(textsShowNoBoxesNoClippingNoStrayMnemonic) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    pelmar::ui::panels::TagSidebar* sidebar = s.window().tag_docks().sidebar();
    QVERIFY(sidebar);
    sidebar->show();
    QTRY_VERIFY(sidebar->isVisible());
    auto* open_panel = [&]() -> QPushButton* {
        for (QPushButton* b : sidebar->findChildren<QPushButton*>())
            if (b->text().startsWith(QStringLiteral("Find"))) return b;
        return nullptr;
    }();
    QVERIFY(open_panel);
    s.input().click(Scenario::centre_of(open_panel));
    pelmar::ui::panels::TagFindReplacePanel* panel = nullptr;
    QTRY_VERIFY((panel = s.window().findChild<pelmar::ui::panels::TagFindReplacePanel*>()) && panel->isVisible());
    scenario::XInput::settle(300);
    QVERIFY2(!panel->windowTitle().contains(QLatin1Char('&')), qPrintable(panel->windowTitle()));
    const QStringList bad = bad_texts(&s.window());
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QStringLiteral("; "))));
}

// The crop dialog's texts carry no missing-glyph boxes: its Auto-Detect Now button and its Detected: result
// read as such on screen.
PELMAR_SCENARIO_ROW(cropDialogTextsHaveNoBoxes) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    auto* bar = s.window().findChild<pelmar::ui::toolbar::DocumentOpsToolbar*>();
    QVERIFY(bar);
    QStringList bad;
    QString button_read;
    bool shown = false;
    s.prompts().on_exec = [&](QDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&] {
            shown = QTest::qWaitForWindowActive(&dialog);
            scenario::XInput::settle(300);
            bad = bad_texts(&dialog);
            for (QPushButton* b : dialog.findChildren<QPushButton*>())
                if (b->text().contains(QStringLiteral("Auto-Detect")))
                    button_read = scenario::screen_text(Scenario::global_rect(b)).value_or(QString());
            dialog.reject();
        });
        return dialog.exec();
    };
    QVERIFY(s.click_toolbar(bar->crop_action));
    QTRY_VERIFY_WITH_TIMEOUT(shown, 10000);
    s.prompts().on_exec = nullptr;
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QStringLiteral("; "))));
    QVERIFY2(button_read.startsWith(QStringLiteral("Auto-Detect Now")), qPrintable(button_read));
}

// Every menu entry that opens a dialog ends in the one ellipsis character the rest use, never three dots.
PELMAR_SCENARIO_ROW(menusUseOneEllipsisStyle) {
    QStringList dots;
    for (QMenu* menu : all_menus(s.window().menuBar()))
        for (QAction* action : menu->actions())
            if (action->text().contains(QStringLiteral("..."))) dots << action->text();
    QVERIFY2(dots.isEmpty(), qPrintable(dots.join(QStringLiteral(", "))));
}

// The real Open dialog, with the documents folder missing (a fresh home), starts with an empty file name
// rather than the folder's name.
PELMAR_SCENARIO_ROW(openDialogNeverPrefillsAFolderName) {
    QVERIFY(!QDir(QDir::homePath() + QStringLiteral("/Documents")).exists());
    pelmar::ui::base::QtPrompts real;
    pelmar::ui::base::Prompts* fake = pelmar::ui::base::set_prompts(&real);
    QString prefilled = QStringLiteral("(no dialog)");
    Scenario::when(
        [] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible();
        },
        [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            scenario::XInput::settle(200);
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                prefilled = name->text();
            dialog->reject();
        });
    QVERIFY(s.choose({QStringLiteral("File"), QStringLiteral("Open...")}));
    QTRY_VERIFY(prefilled != QStringLiteral("(no dialog)"));
    pelmar::ui::base::set_prompts(fake);
    QVERIFY2(prefilled.isEmpty(), qPrintable(prefilled));
}

// Hovering a disabled menu entry (Edit › Replace…) shows why it is disabled, in a tool tip on screen.
PELMAR_SCENARIO_ROW(disabledMenuEntrySaysWhyOnHover) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    QAction* edit = s.menu_action({QStringLiteral("Edit")});
    QAction* replace = s.menu_action({QStringLiteral("Edit"), QStringLiteral("Replace...")});
    QVERIFY(edit && edit->menu() && replace);
    QVERIFY(!replace->isEnabled());
    QMenuBar* bar = s.window().menuBar();
    QVERIFY(Scenario::wait_in_place(bar));
    s.input().click(bar->mapToGlobal(bar->actionGeometry(edit).center()));
    QMenu* menu = edit->menu();
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(Scenario::wait_in_place(menu));
    const QPoint entry = menu->mapToGlobal(menu->actionGeometry(replace).center());
    s.input().move_to(entry - QPoint(0, 2));
    s.input().move_to(entry);
    const auto [shown, read] = tool_tip_on_screen();
    s.input().key(QKeySequence(Qt::Key_Escape));
    QCOMPARE(shown, replace->toolTip());
    QVERIFY2(read.contains(QStringLiteral("not available")), qPrintable(read));
}

// Without a document, hovering a disabled toolbar button (Save) shows why it is disabled; and every disabled
// button in sight carries a reason, not only its name.
PELMAR_SCENARIO_ROW(disabledToolbarButtonSaysWhyOnHover) {
    QVERIFY(!s.viewer() || !s.viewer()->has_document());
    QStringList nameless;
    QWidget* save_button = nullptr;
    QAction* save = nullptr;
    for (QToolBar* bar : s.window().findChildren<QToolBar*>()) {
        if (!bar->isVisible()) continue;
        for (QAction* action : bar->actions()) {
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
            if (!button || !button->isVisible() || action->isEnabled()) continue;
            QString name = action->text();
            name.remove(QLatin1Char('&'));
            if (action->toolTip().isEmpty() || action->toolTip() == name) nameless << name;
            if (name == QStringLiteral("Save")) {
                save_button = button;
                save = action;
            }
        }
    }
    QVERIFY2(nameless.isEmpty(), qPrintable(QStringLiteral("disabled without a reason: ") + nameless.join(", ")));
    QVERIFY(save_button);
    QVERIFY(Scenario::wait_in_place(save_button));
    const QPoint centre = Scenario::centre_of(save_button);
    s.input().move_to(centre - QPoint(2, 0));
    s.input().move_to(centre);
    const auto [shown, read] = tool_tip_on_screen();
    QCOMPARE(shown, save->toolTip());
    QVERIFY2(read.contains(QStringLiteral("open a document")), qPrintable(read));
}

}  // namespace rows_menus_texts
