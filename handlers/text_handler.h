#pragma once

#include <QColor>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

#include "bus/handler.h"

namespace pelmar {

class IPdfBridge;
class TabDocument;

namespace ui_state {
class UIStateManager;
}

// The editable properties of one text box, carried from the text handler to the page viewer. Plain value.
struct TextProperties {
    int id = -1;  // annotation id of the text box
    QString font_family = QStringLiteral("Helvetica");
    int font_size = 12;
    QColor text_color{0, 0, 0};
    QColor fill_color{255, 255, 0};
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int alignment = 0;  // 0 left, 1 centre, 2 right, 3 justified
    bool has_border = false;
};

// The "text" handler: reads a page's text, announces copies and select-all requests, acknowledges the wrap,
// rotate and OCR requests of the text tools, and turns text-box style commands and properties requests into
// property changes of one annotation. It keeps no state besides its bridge and the store; each command works
// on the bridge of its tab (payload "tab_id", the Signal's tab, the active tab), or the handler's own bridge
// when that tab has none. It never writes the clipboard. Every signal carries the tab id last. GUI thread
// only; the bridge and the store are not owned.
class TextHandler : public QObject, public IHandler {
    Q_OBJECT

public:
    // A null `bridge` is replaced by the bridge registered as "pdfium".
    explicit TextHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                         QObject* parent = nullptr);

    // "TextHandler": the class name; the handler is registered under "text".
    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;

signals:
    void text_extracted(int page, const QString& text, int char_count, int tab_id);
    void text_copied(const QString& text, int char_count, int tab_id);
    void select_all_requested(int page, int tab_id);
    void selection_changed(int char_count, int tab_id);
    void text_properties_changed(const pelmar::TextProperties& props, int tab_id);
    void text_property_changed(int id, const QString& key, const QVariant& value, int tab_id);
    void text_error(const QString& msg, int tab_id);

private:
    HandlerResult handle_select_all(const Signal& s, const TabDocument& doc);
    HandlerResult handle_copy(const Signal& s, const TabDocument& doc);
    HandlerResult handle_extract(const Signal& s, const TabDocument& doc);
    HandlerResult handle_style(const Signal& s, const TabDocument& doc);
    HandlerResult handle_annot_properties(const Signal& s, const TabDocument& doc);
    // The page a command names ("page"), or the tab's current page when it names a negative one or none.
    int chosen_page(const Signal& s, const TabDocument& doc) const;

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
};

}  // namespace pelmar

Q_DECLARE_METATYPE(pelmar::TextProperties)
