/*
 * Turns comment records into list rows made of a header line and a shortened body, and keeps only
 * the id with each row. New rows go through append_item, while updates and removals find their row
 * by that id and do nothing when it is absent. Clicks and context-menu requests read the id back
 * from the row and pass it on, so a receiver has to look up the rest of the comment itself.
 */
#include "ui/panels/comment_panel.h"

#include <QBrush>
#include <QColor>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/panels/list_keys.h"

namespace pelmar::ui::panels {
namespace {

constexpr int kBodyChars = 80;
const QColor kResolvedColor(0x88, 0x88, 0x88);

}  // namespace

CommentPanel::CommentPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* header = new QLabel(tr("Comments"), this);
    // The header's and the list's looks come from the application style sheet, by these names.
    header->setObjectName(QStringLiteral("CommentsHeader"));
    layout->addWidget(header);

    list_ = new QListWidget(this);
    list_->setWordWrap(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setObjectName(QStringLiteral("CommentList"));
    layout->addWidget(list_, 1);

    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { emit comment_clicked(key_of(item)); });
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit comment_double_clicked(key_of(item)); });
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QListWidgetItem* item = list_->itemAt(pos))
            emit comment_context_menu_requested(key_of(item), list_->mapToGlobal(pos));
    });
}

// Cuts without adding a mark: 200 characters show as the first 80. Line breaks inside those 80
// stay, so a body can take several lines.
QString CommentPanel::body_text(const QString& text) {
    if (text.isEmpty()) return tr("(empty)");
    return text.left(kBodyChars);
}

// The page is printed as given, with no 1 added, so callers pass the number the user should read.
QString CommentPanel::display_text(int page, const QString& author, const QString& text) {
    // Filled in one step: filled one after the other, a "%3" in the author would be replaced by the body.
    return QStringLiteral("Page %1 — %2\n%3")
        .arg(QString::number(page), author.isEmpty() ? tr("Unknown") : author, body_text(text));
}

void CommentPanel::append_item(int id, int page, const QString& author, const QString& text) {
    auto* item = new QListWidgetItem(display_text(page, author, text), list_);
    item->setData(Qt::UserRole, id);
}

void CommentPanel::add_comment(int id, int page, const QString&, const QString& author, const QString& text) {
    append_item(id, page, author, text);
}

void CommentPanel::set_comments(const QList<CommentData>& comments) {
    list_->clear();
    for (const CommentData& comment : comments) {
        append_item(comment.id, comment.page, comment.author, comment.text);
        // append_item returns nothing, so the row just added is reached as the last one. That
        // holds only while the list is left unsorted.
        if (comment.resolved) list_->item(list_->count() - 1)->setForeground(QBrush(kResolvedColor));
    }
}

void CommentPanel::update_comment(int id, const QString& text) {
    const int row = find_row_by_key(*list_, id);
    if (row < 0) return;
    QListWidgetItem* item = list_->item(row);
    // The header is recovered from the row itself, as the record is not kept: "Page 3 — Ann\nold"
    // updated with "new" becomes "Page 3 — Ann\nnew". Only the text is set, so a resolved row
    // stays grey.
    const QString header = item->text().section(QLatin1Char('\n'), 0, 0);
    item->setText(QStringLiteral("%1\n%2").arg(header, body_text(text)));
}

void CommentPanel::remove_comment(int id) {
    const int row = find_row_by_key(*list_, id);
    if (row >= 0) delete list_->takeItem(row);
}

void CommentPanel::clear() {
    list_->clear();
}

}  // namespace pelmar::ui::panels
