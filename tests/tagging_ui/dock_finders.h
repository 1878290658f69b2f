#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace pelmar::test {

// The first child of `root` of type T whose text() is `text`, or null.
template <typename T>
T* child_with_text(QWidget* root, const QString& text) {
    for (T* child : root->findChildren<T*>())
        if (child->text() == text) return child;
    return nullptr;
}

inline QPushButton* button(QWidget* root, const QString& text) {
    return child_with_text<QPushButton>(root, text);
}

inline QCheckBox* check(QWidget* root, const QString& text) {
    return child_with_text<QCheckBox>(root, text);
}

// The index-th line edit under `root`, in creation order.
inline QLineEdit* field(QWidget* root, int index) {
    return root->findChildren<QLineEdit*>().value(index);
}

}  // namespace pelmar::test
