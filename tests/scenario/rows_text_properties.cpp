// Rows of the window table for a text box's Text Properties: what the dialog sets is what the saved file holds
// (its default appearance), and Ctrl+Z takes it back in the file too. Driven through the X server; the saved
// file is read back with qpdf.
#include <QTest>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolBar>

#include "tests/bridge/qpdf_json.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/dialogs/text_properties_dialog.h"
#include "ui/main_window/main_window.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_text_properties {

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

void settle() {
    scenario::XInput::settle(500);
}

// The size and colour a saved FreeText's /DA sets ("/Helv 20 Tf 0.8 0 0 rg"), as "20 | 0.8 0 0"; the /DA
// itself when it names no size.
QString saved_text_style(const QString& pdf) {
    const test::QpdfJson json(pdf);
    if (!json.ok()) return QStringLiteral("(unreadable: %1)").arg(json.error());
    QStringList found;
    for (const QJsonObject& a : json.annotations(0)) {
        if (a.value("/Subtype").toString() != QLatin1String("/FreeText")) continue;
        const QString da = a.value("/DA").toString();
        static const QRegularExpression tf(QStringLiteral("([0-9.]+)\\s+Tf"));
        static const QRegularExpression rg(QStringLiteral("([0-9.]+)\\s+([0-9.]+)\\s+([0-9.]+)\\s+rg"));
        const QRegularExpressionMatch size = tf.match(da), colour = rg.match(da);
        if (!size.hasMatch()) {
            found << da;
            continue;
        }
        QString style = QString::number(size.captured(1).toDouble()) + QStringLiteral(" |");
        for (int i = 1; i <= 3 && colour.hasMatch(); ++i)
            style += QLatin1Char(' ') + QString::number(colour.captured(i).toDouble(), 'g', 2);
        found << style;
    }
    return found.join(QStringLiteral("; "));
}

QAction* comment_tool(Scenario& s, const QString& text) {
    for (QAction* a : s.window().comment_toolbar()->actions())
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace

// A text box's Text Properties (size 12 -> 20, a red text colour) are written to the file's /DA; Ctrl+Z puts
// the old size and colour back in the file.
PELMAR_SCENARIO_ROW(textPropertiesOfATextBoxAreSavedAndUndoable) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), {QStringLiteral("Dear Jenny, the report.")});
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
    settle();
    QAction* text_box = comment_tool(s, QStringLiteral("Text Box"));
    QVERIFY(text_box);
    QVERIFY(s.click_toolbar(text_box));
    QVERIFY(Scenario::wait([&] { return text_box->isChecked(); }));
    settle();
    const QRectF box(150, 450, 250, 60);
    s.input().drag(s.on_page(box.topLeft()), s.on_page(box.bottomRight()), 12);
    scenario::XInput::settle(600);
    QVERIFY(s.input().type(QStringLiteral("Quarterly")));
    settle();
    QVERIFY(s.save_with_keys(pdf));
    const QString made = saved_text_style(pdf);
    QVERIFY2(made.startsWith(QLatin1String("12 |")) && !made.endsWith(QLatin1String("0.8 0 0")),
             qPrintable(made));

    // Select it as a user does today (a shape tool on, a click on it), then its menu's Text Properties….
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
    const QPointF centre = box.center();
    s.input().click(s.on_page(centre));
    QTest::qWait(QApplication::doubleClickInterval() + 100);

    // The dialog: the size typed into its Font Size field, the colour chosen with its Fill button (the colour
    // the text is filled with) in the colour chooser's HTML field, then Close. Each step waits from now, through
    // the steps before it: on a loaded machine those took over 10 s, the colour chooser's step had given up
    // by the time it opened, and the chooser stayed open with the row waiting inside it.
    constexpr int kDialogStepsMs = 60000;
    // Should a step's input still go astray, the dialogs are closed, so the row fails instead of waiting inside
    // them; the timer goes with the row.
    QTimer give_up;
    give_up.setSingleShot(true);
    QObject::connect(&give_up, &QTimer::timeout, [] {
        for (int open = 0; open < 4; ++open)
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    give_up.start(kDialogStepsMs + 10000);
    bool size_typed = false, colour_chosen = false, closed = false;
    QString offer_faults;  // what is offered that should not be, or withheld that should not be
    Scenario::when(
        [] { return qobject_cast<pelmar::ui::dialogs::TextPropertiesDialog*>(QApplication::activeModalWidget()); },
        [&] {
            auto* d = qobject_cast<pelmar::ui::dialogs::TextPropertiesDialog*>(QApplication::activeModalWidget());
            // What the file cannot keep of a text box (alignment, spacing, scaling, stroke, offset, weight,
            // border) is not offered, and says why; the rest is offered.
            for (const char* name :
                 {"alignment", "char_spacing", "word_spacing", "horizontal_scaling", "stroke_button",
                  "stroke_width", "baseline_offset", "weight", "border"}) {
                auto* control = d->findChild<QWidget*>(QString::fromLatin1(name));
                if (!control || control->isEnabled() || control->toolTip().isEmpty())
                    offer_faults += QStringLiteral("%1 offered or silent; ").arg(QLatin1String(name));
            }
            for (const char* name : {"font_family", "font_size", "style", "fill_button"}) {
                auto* control = d->findChild<QWidget*>(QString::fromLatin1(name));
                if (!control || !control->isEnabled())
                    offer_faults += QStringLiteral("%1 withheld; ").arg(QLatin1String(name));
            }
            auto* size = d->findChild<QComboBox*>(QStringLiteral("font_size"));
            s.input().click(Scenario::centre_of(size->lineEdit()));
            s.input().key(QKeySequence(QStringLiteral("Ctrl+A")));
            size_typed = s.input().type(QStringLiteral("20"));
            scenario::XInput::settle(200);
            s.input().click(Scenario::centre_of(d->findChild<QPushButton*>(QStringLiteral("fill_button"))));
        },
        kDialogStepsMs);
    Scenario::when([] { return qobject_cast<QColorDialog*>(QApplication::activeModalWidget()); },
                   [&] {
                       auto* chooser = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
                       QLineEdit* html = nullptr;
                       for (QLineEdit* e : chooser->findChildren<QLineEdit*>())
                           if (e->text().startsWith('#') && e->isVisible()) html = e;
                       if (!html) {
                           chooser->reject();
                           return;
                       }
                       s.input().click(Scenario::centre_of(html));
                       s.input().key(QKeySequence(QStringLiteral("Ctrl+A")));
                       s.input().type(QStringLiteral("#cc0000"));
                       scenario::XInput::settle(200);
                       colour_chosen = chooser->currentColor() == QColor(0xcc, 0, 0);
                       s.input().key(QKeySequence(Qt::Key_Return));
                   },
                   kDialogStepsMs);
    Scenario::when(
        [&] {
            // Once the colour chooser has returned: the Fill button shows the chosen colour.
            auto* d = qobject_cast<pelmar::ui::dialogs::TextPropertiesDialog*>(QApplication::activeModalWidget());
            auto* fill = d ? d->findChild<QPushButton*>(QStringLiteral("fill_button")) : nullptr;
            return colour_chosen && fill && fill->toolTip() == QLatin1String("#cc0000");
        },
        [&] {
            auto* d = qobject_cast<pelmar::ui::dialogs::TextPropertiesDialog*>(QApplication::activeModalWidget());
            closed = true;
            s.input().click(
                Scenario::centre_of(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)));
        },
        kDialogStepsMs);
    QVERIFY(s.choose_from_context_menu(centre, QStringLiteral("Text Properties…")));
    QVERIFY(Scenario::wait([&] { return closed && !QApplication::activeModalWidget(); }, kDialogStepsMs));
    QVERIFY(size_typed && colour_chosen);
    QCOMPARE(offer_faults, QString());
    settle();
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(saved_text_style(pdf), QStringLiteral("20 | 0.8 0 0"));

    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
    settle();
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(saved_text_style(pdf), made);
}

}  // namespace rows_text_properties
