#pragma once

#include <functional>

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QQueue>
#include <QString>
#include <QStringList>

#include "bus/command_router.h"
#include "bus/command_table.h"
#include "tests/bus/recording_handler.h"
#include "ui/base/prompts.h"

namespace pelmar::test {

// A router whose table has every command of the real table, plus the ids the menus send without a row, each
// admitting every source and delivering to one recording handler: what the issuer sent is what the test sees
// (which sources the real table admits is the command bus's own test).
class RecordingRouter {
public:
    RecordingRouter() : handler(QStringLiteral("rec")) {
        QList<SignalContract> rows = all_contracts();
        for (CommandId extra : {222u, 223u, 420u, 457u, 566u, 1400u, 1405u, 1428u})
            rows << SignalContract{extra, QStringLiteral("EXTRA"), {}, {}, {}, {}, 0, 5000};
        for (SignalContract& row : rows) {
            row.from.clear();
            row.to = QStringList{QStringLiteral("rec")};
        }
        router.load_contracts(rows);
        router.register_handler(QStringLiteral("rec"), &handler);
    }

    QList<Signal>& received() { return handler.received; }
    Signal last() const { return handler.received.isEmpty() ? Signal{} : handler.received.last(); }

    CommandRouter router;
    RecordingHandler handler;
};

// Every non-empty key among `root`'s actions with the text of the action holding it; a key held twice lands
// in `doubled` as "key: first and second".
inline QHash<QString, QString> keys_of(const QObject* root, QStringList* doubled) {
    QHash<QString, QString> owner;
    for (QAction* action : root->findChildren<QAction*>()) {
        const QString key = action->shortcut().toString(QKeySequence::PortableText);
        if (key.isEmpty()) continue;
        if (owner.contains(key))
            *doubled << key + QStringLiteral(": ") + owner.value(key) + QStringLiteral(" and ") +
                            action->text();
        owner.insert(key, action->text());
    }
    return owner;
}

// Answers the prompts seam from queues and records what was asked. An empty queue answers "cancelled".
class FakePrompts : public ui::base::Prompts {
public:
    FakePrompts() { previous_ = ui::base::set_prompts(this); }
    ~FakePrompts() override { ui::base::set_prompts(previous_); }

    QString open_file(QWidget*, const QString& caption, const QString&, const QString&) override {
        asked << caption;
        return files.isEmpty() ? QString() : files.dequeue();
    }
    QStringList open_files(QWidget*, const QString& caption, const QString&, const QString&) override {
        asked << caption;
        return file_lists.isEmpty() ? QStringList() : file_lists.dequeue();
    }
    QString save_file(QWidget*, const QString& caption, const QString& folder, const QString&) override {
        asked << caption;
        proposals << folder;
        return files.isEmpty() ? QString() : files.dequeue();
    }
    QString existing_folder(QWidget*, const QString& caption, const QString&) override {
        asked << caption;
        return files.isEmpty() ? QString() : files.dequeue();
    }
    std::optional<QString> text(QWidget*, const QString& title, const QString&, const QString&) override {
        asked << title;
        if (texts.isEmpty()) return std::nullopt;
        return texts.dequeue();
    }
    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton) override {
        messages << title + QStringLiteral(": ") + text;
        return answers.isEmpty() ? QMessageBox::NoButton : answers.dequeue();
    }
    int exec(QDialog& dialog) override {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        dialogs << dialog.windowTitle() + QStringLiteral(": ") + (box ? box->text() : QString());
        if (box) {
            QStringList texts;
            for (const QAbstractButton* button : box->buttons()) texts << button->text();
            box_buttons << texts;
            // A box with buttons of the program's own words is answered by the text of the one to click.
            if (!box_answers.isEmpty()) {
                const QString wanted = box_answers.dequeue();
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == wanted) button->click();
                return box->result();
            }
        }
        return on_exec ? on_exec(dialog) : 0;
    }
    void open_url(const QUrl& url) override { urls << url; }

    QQueue<QString> files;
    QQueue<QStringList> file_lists;
    QQueue<QString> texts;
    QQueue<QMessageBox::StandardButton> answers;
    QStringList asked;
    QStringList proposals;  // what each save chooser proposed (folder or file)
    QStringList messages;
    QStringList dialogs;
    // The button texts of each message box run through exec(), in order; and the texts of the buttons to click
    // in the next ones (a box met with the queue empty goes to on_exec).
    QList<QStringList> box_buttons;
    QQueue<QString> box_answers;
    QList<QUrl> urls;
    // Fills in and answers a dialog the program made (a print or export dialog); unset: every dialog is
    // rejected.
    std::function<int(QDialog&)> on_exec;

private:
    ui::base::Prompts* previous_ = nullptr;
};

}  // namespace pelmar::test
