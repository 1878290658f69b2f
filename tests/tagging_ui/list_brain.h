#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "ui/tagging/tag_brain_access.h"

namespace pelmar::test {

// A tag list with the brain's edit semantics, for driving the tag sidebar controller without running the
// detection pipeline: detection requests are recorded and answered with `detected` as the new tag list (when
// `run_ok`), then with the run's end (`run_ok`, `run_cancelled`, `run_message`).
class ListBrain : public QObject, public brain::tagging::TagBrainAccess {
    Q_OBJECT
public:
    struct Detection {
        QString kind;  // "full", "range" or "bookmarks"
        int first = 0;
        int last = -1;
    };

    QList<brain::tagging::TagNode> tags;
    QList<brain::tagging::TagNode> detected;
    QList<Detection> detections;
    QList<ui::panels::ReplaceOptions> replace_calls;
    QList<std::pair<QString, QString>> type_renames;
    bool run_ok = true;
    bool run_cancelled = false;
    QString run_message = QStringLiteral("Found tags");

    void detect_full(IPdfBridge*) override {
        detections.append({QStringLiteral("full"), 0, -1});
        finish_run();
    }
    void detect_range(IPdfBridge*, int first, int last) override {
        detections.append({QStringLiteral("range"), first, last});
        finish_run();
    }
    void detect_from_bookmarks(IPdfBridge*, const std::function<void(bool)>& finished) override {
        detections.append({QStringLiteral("bookmarks"), 0, -1});
        finished(false);
    }
    const QList<brain::tagging::TagNode>& tag_list() const override { return tags; }
    void add_tag(const brain::tagging::TagNode& tag) override {
        tags.append(tag);
        emit tags_changed();
    }
    void remove_tag(int index) override {
        if (index < 0 || index >= tags.size()) return;
        tags.removeAt(index);
        emit tags_changed();
    }
    int replace_first(const ui::panels::ReplaceOptions& options) override {
        replace_calls.append(options);
        return -1;
    }
    int replace_all(const ui::panels::ReplaceOptions& options) override {
        replace_calls.append(options);
        return 0;
    }
    void replace_all_types(const QString& from, const QString& to) override {
        type_renames.append({from, to});
        bool changed = false;
        for (brain::tagging::TagNode& tag : tags) {
            if (tag.type != from) continue;
            tag.type = to;
            changed = true;
        }
        if (changed) emit tags_changed();
    }
    QMetaObject::Connection on_tags_changed(QObject* context, const std::function<void()>& changed) override {
        return connect(this, &ListBrain::tags_changed, context, changed);
    }

    QMetaObject::Connection on_detection_finished(
        QObject* context, const std::function<void(bool, bool, const QString&)>& finished) override {
        return connect(this, &ListBrain::detection_finished, context, finished);
    }

    void finish_run() {
        if (run_ok) set(detected);
        emit detection_finished(run_ok, run_cancelled, run_message);
    }

    void set(const QList<brain::tagging::TagNode>& list) {
        tags = list;
        emit tags_changed();
    }

signals:
    void tags_changed();
    void detection_finished(bool ok, bool cancelled, const QString& message);
};

inline brain::tagging::TagNode tag_of(const QString& type, int page, const QString& text = QString()) {
    brain::tagging::TagNode tag;
    tag.type = type;
    tag.page = page;
    tag.text = text.isEmpty() ? type : text;
    tag.alt_text = tag.text;
    tag.bbox = QRectF(72, 600, 200, 20);
    return tag;
}

}  // namespace pelmar::test
