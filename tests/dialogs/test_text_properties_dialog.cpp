/*
 * Tests the text properties dialog as a round trip of one TextPropertiesData record: it goes in
 * through the constructor, the widgets edit it, and Close sends it out once through
 * properties_changed, while Escape sends nothing. Values the user did not touch must come back
 * exactly, even where a widget shows them less precisely. The record's map of unavailable controls
 * decides which widgets are disabled and what reason their tooltips give.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ui/dialogs/text_properties_dialog.h"
#include "ui/viewer/annotation_view.h"
#include "ui/viewer/text_properties.h"

using pelmar::ui::dialogs::TextControl;
using pelmar::ui::dialogs::TextPropertiesData;
using pelmar::ui::dialogs::TextPropertiesDialog;

// Lets the record be taken out of the QVariant in which QSignalSpy stores it. It has to stand at
// global scope and ahead of the first value<TextPropertiesData>() call.
Q_DECLARE_METATYPE(TextPropertiesData)

namespace {

QComboBox* combo(QDialog& d, const char* name) {
    return d.findChild<QComboBox*>(QString::fromLatin1(name));
}

void press_close(QDialog& d) {
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
}

// The dialog's named value controls: its combos, colour buttons and check boxes.
QList<QWidget*> controls(QDialog& d) {
    QList<QWidget*> out;
    for (QWidget* w : d.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QComboBox*>(w) || qobject_cast<QPushButton*>(w) ||
                             qobject_cast<QCheckBox*>(w);
        // Unnamed widgets are left out; the button box's own Close button is a QPushButton too and
        // would otherwise be counted as a value control.
        if (control && !w->objectName().isEmpty()) out << w;
    }
    return out;
}

TextPropertiesData closed_with(TextPropertiesDialog& d) {
    // The spy has to exist before Close is pressed, since the signal is sent during the click.
    QSignalSpy changed(&d, &TextPropertiesDialog::properties_changed);
    press_close(d);
    // No signal would leave nothing to return, and a second one would mean the change is applied
    // twice, so either aborts the run.
    if (changed.count() != 1) qFatal("properties_changed emitted %d times", int(changed.count()));
    return changed.first().first().value<TextPropertiesData>();
}

}  // namespace

class TestTextPropertiesDialog : public QObject {
    Q_OBJECT
private slots:
    void closeAtOnceHandsBackTheSameRecord() {
        TextPropertiesData data;
        data.content = QStringLiteral("Bold text");
        data.font_family = QStringLiteral("Pelmar Missing Sans");
        // 99.9 is shown as 99% but must come back as 99.9, so Close may not simply re-read the
        // displayed text.
        data.horizontal_scaling = 99.9;
        data.fill_color = QColor(0xff, 0xff, 0x00);
        TextPropertiesDialog d(data);
        QCOMPARE(combo(d, "horizontal_scaling")->currentText(), QStringLiteral("99%"));
        // A family the system lacks is listed first and is the current entry.
        QCOMPARE(combo(d, "font_family")->itemText(0), data.font_family);
        QCOMPARE(combo(d, "font_family")->currentText(), data.font_family);
        // The button shows the colour itself; its tooltip gives the value in hex.
        QCOMPARE(d.findChild<QPushButton*>(QStringLiteral("fill_button"))->toolTip(),
                 QStringLiteral("#ffff00"));
        // Compares the whole record, so a field that the dialog drops or normalises would show up
        // here.
        QCOMPARE(closed_with(d), data);
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    // A control whose value nothing would keep is shown disabled with the reason; one that can be kept is
    // offered; either way Close hands back the record as it came.
    void alignmentThatCannotBeKeptIsDisabledWithItsReason_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("widget");
        // Enum values are stored as ints in the table and cast back to TextControl in the test;
        // the second column is the object name of the matching widget.
        QTest::newRow("character spacing") << int(TextControl::CharacterSpacing) << "char_spacing";
        QTest::newRow("word spacing") << int(TextControl::WordSpacing) << "word_spacing";
        QTest::newRow("scaling") << int(TextControl::HorizontalScaling) << "horizontal_scaling";
        QTest::newRow("stroke") << int(TextControl::Stroke) << "stroke_button";
        QTest::newRow("stroke width") << int(TextControl::StrokeWidth) << "stroke_width";
        QTest::newRow("baseline offset") << int(TextControl::BaselineOffset) << "baseline_offset";
        QTest::newRow("weight") << int(TextControl::Weight) << "weight";
        QTest::newRow("alignment") << int(TextControl::Alignment) << "alignment";
        QTest::newRow("border") << int(TextControl::Border) << "border";
    }
    void alignmentThatCannotBeKeptIsDisabledWithItsReason() {
        QFETCH(int, control);
        QFETCH(QString, widget);
        TextPropertiesData kept;
        // The counterpart with nothing unavailable shows that the widget is not simply disabled
        // all the time.
        TextPropertiesDialog offered(kept);
        QWidget* open = offered.findChild<QWidget*>(widget);
        QVERIFY(open);
        QVERIFY(open->isEnabled());
        TextPropertiesData lost;
        // The map goes from the control to the reason, and that reason must appear unchanged as
        // the tooltip.
        lost.unavailable.insert(TextControl(control), QStringLiteral("the file cannot keep it"));
        TextPropertiesDialog refused(lost);
        QWidget* shut = refused.findChild<QWidget*>(widget);
        QVERIFY(shut);
        QVERIFY(!shut->isEnabled());
        QCOMPARE(shut->toolTip(), QStringLiteral("the file cannot keep it"));
        // Only the control named is withheld.
        int disabled = 0;
        for (QWidget* w : controls(refused)) disabled += w->isEnabled() ? 0 : 1;
        QCOMPARE(disabled, 1);
        // A disabled control still may not alter its value when the dialog closes.
        QCOMPARE(closed_with(refused), lost);
    }

    // What the viewer hands the dialog for a text box withholds every control whose value no save writes: all
    // but the font, size, style and fill colour.
    void aTextBoxOffersOnlyWhatTheFileKeeps() {
        pelmar::ui::viewer::AnnotationView box;
        box.type = QStringLiteral("FreeText");
        // Uses the viewer's own conversion rather than a hand-made record, so the test fails if
        // the two sides disagree about what can be kept.
        TextPropertiesDialog d(pelmar::ui::viewer::annotation_text_properties(box));
        QStringList offered;
        for (QWidget* w : controls(d)) {
            // Enabled controls are collected for the comparison below; a disabled one must tell
            // the user why.
            if (w->isEnabled())
                offered << w->objectName();
            else
                QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->objectName()));
        }

        // findChildren() follows the widget tree, so sorting keeps the check independent of the
        // layout.
        offered.sort();
        QCOMPARE(offered, (QStringList{QStringLiteral("fill_button"), QStringLiteral("font_family"),
                                       QStringLiteral("font_size"), QStringLiteral("style")}));
    }

    void escapeReportsNothing() {
        TextPropertiesDialog d(TextPropertiesData{});
        d.show();
        QSignalSpy changed(&d, &TextPropertiesDialog::properties_changed);
        // Leaves an edit in the dialog, so Escape has a change to throw away.
        combo(d, "font_size")->setEditText(QStringLiteral("20 pt"));
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    void typedValuesParseOrAreIgnored_data() {
        QTest::addColumn<QString>("combo_name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("font_size");
        QTest::addColumn<double>("scaling");
        QTest::addColumn<double>("char_spacing");
        // Each row lists the whole expected outcome. The untouched values are the record's
        // defaults: size 12, scaling 100 and character spacing 0.
        QTest::newRow("size without suffix") << "font_size"
                                             << "14" << 14 << 100.0 << 0.0;
        // Zero parses as a number but is no usable size, so the former 12 is kept, just as for
        // letters.
        QTest::newRow("size zero") << "font_size"
                                   << "0 pt" << 12 << 100.0 << 0.0;
        QTest::newRow("size letters") << "font_size"
                                      << "abc" << 12 << 100.0 << 0.0;
        // The blank before the percent sign is accepted.
        QTest::newRow("scaling with percent") << "horizontal_scaling"
                                              << "120 %" << 12 << 120.0 << 0.0;
    }
    void typedValuesParseOrAreIgnored() {
        QFETCH(QString, combo_name);
        QFETCH(QString, typed);
        QFETCH(int, font_size);
        QFETCH(double, scaling);
        QFETCH(double, char_spacing);
        TextPropertiesDialog d(TextPropertiesData{});
        // Sets free text as if typed, without choosing a list entry. The buffer from qPrintable()
        // lives until the end of the statement, long enough because combo() copies the name.
        combo(d, qPrintable(combo_name))->setEditText(typed);
        const TextPropertiesData out = closed_with(d);
        QCOMPARE(out.font_size, font_size);
        QCOMPARE(out.horizontal_scaling, scaling);
        QCOMPARE(out.char_spacing, char_spacing);
    }

    void documentTextIsNeverReadAsMarkup() {
        TextPropertiesData data;
        // By default a QLabel guesses the format, and text like this would be taken for rich text:
        // the tags would vanish and an image might be requested.
        data.content = QStringLiteral("<b>x</b><img src=y>");
        data.document_font = QStringLiteral("<i>Font</i>");
        TextPropertiesDialog d(data);
        int plain = 0;
        for (QLabel* label : d.findChildren<QLabel*>()) {
            // Labels are found by their literal text. Both the content and the document font come
            // from the document, so two plain-text labels are expected.
            if (label->text() == QStringLiteral("Content: <b>x</b><img src=y>") ||
                label->text() == data.document_font)
                plain += label->textFormat() == Qt::PlainText ? 1 : 0;
        }
        QCOMPARE(plain, 2);
    }

    void styleSetsBoldAndItalic() {
        TextPropertiesDialog d(TextPropertiesData{});
        // The index is the style variant itself: 3 is bold and italic together, 0 is neither.
        combo(d, "style")->setCurrentIndex(3);
        // properties() reflects the edit straight away, without closing the dialog.
        QVERIFY(d.properties().bold && d.properties().italic);
        QCOMPARE(d.properties().style_variant, 3);
        combo(d, "style")->setCurrentIndex(0);
        QVERIFY(!d.properties().bold && !d.properties().italic);
    }

    void familyChangeShowsInEditingFontOnly() {
        TextPropertiesData data;
        data.editing_font = QStringLiteral("Helvetica-Bold");
        TextPropertiesDialog d(data);
        combo(d, "font_family")->setEditText(QStringLiteral("Courier"));
        // The label follows the newly chosen family, but the record's editing_font keeps the name
        // it came with; the choice is carried by font_family alone.
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("editing_font"))->text(), QStringLiteral("Courier"));
        QCOMPARE(d.properties().font_family, QStringLiteral("Courier"));
        QCOMPARE(d.properties().editing_font, QStringLiteral("Helvetica-Bold"));
    }
};

// Creates the QApplication the widgets need and runs the private slots in order of declaration.
QTEST_MAIN(TestTextPropertiesDialog)
#include "test_text_properties_dialog.moc"
