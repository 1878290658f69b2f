#pragma once

#include <QColor>

#include "handlers/tool_handler_base.h"

namespace pelmar {

// Handler "text_edit": the state of the inline text edit (where editing started, and the font, size, style
// and colours chosen for typing) and the announcement of each edit step. Changing a page's text needs a
// bridge that can edit text (capabilities().edit); where it cannot, the edit commands answer "Not supported"
// and neither announce the edit nor mark the document modified, so no caller takes an edit as made.
class TextEditHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    explicit TextEditHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                             QObject* parent = nullptr);

    // "text_edit".
    QString name() const override;

    bool editing() const { return editing_; }
    int edit_page() const { return page_; }
    int edit_char_index() const { return char_index_; }
    QString font_family() const { return font_family_; }
    double font_size() const { return size_; }
    QColor foreground() const { return foreground_; }
    QColor background() const { return background_; }

signals:
    void edit_started(int page, int char_index);
    void edit_finished(bool saved);
    void edit_cancelled();
    void char_inserted(int page, int char_index, ushort code);
    void char_deleted(int page, int char_index);
    void range_replaced(int page, int start, int length, const QString& new_text);
    void font_changed(const QString& family);
    void size_changed(double points);
    void style_changed(bool bold, bool italic, bool underline, bool strikeout);
    void color_changed(const QColor& foreground, const QColor& background);
    void text_edit_error(const QString& msg);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    HandlerResult handle_add(const Signal& s);
    HandlerResult handle_edit(const Signal& s);
    HandlerResult handle_delete(const Signal& s);
    HandlerResult handle_replace(const Signal& s);
    HandlerResult handle_font(const Signal& s);
    HandlerResult handle_size(const Signal& s);
    HandlerResult handle_style(bool& flag);
    HandlerResult handle_color(const Signal& s, QColor& target);
    HandlerResult handle_insert_char(const Signal& s);
    // The open document's text can be changed in place.
    bool can_edit_text() const;

    bool editing_ = false;
    int page_ = -1;
    int char_index_ = -1;
    QString font_family_ = QStringLiteral("Helvetica");
    double size_ = 12.0;
    bool bold_ = false;
    bool italic_ = false;
    bool underline_ = false;
    bool strikeout_ = false;
    QColor foreground_ = Qt::black;
    QColor background_ = Qt::transparent;
};

}  // namespace pelmar
