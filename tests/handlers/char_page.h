#pragma once

#include <QRectF>
#include <QString>

#include "tests/viewer/fake_bridge.h"

namespace pelmar::test {

// Scripted character pages for the text-geometry tests: characters are placed by their boxes (PDF points,
// y up), one page at a time, on a FakeBridge whose page count follows the pages used.
class CharPage {
public:
    explicit CharPage(FakeBridge& bridge, int page = 0) : bridge_(bridge), page_(page) {
        bridge_.pages = std::max(bridge_.pages, page + 1);
        bridge_.text[page_];  // the page has a text page even before its first character
    }
    // One character with this box.
    CharPage& add(QChar c, const QRectF& box, double size = 12, int flags = 0) {
        bridge_.text[page_].append(FakeChar{c.unicode(), box, QStringLiteral("Helvetica"), size, flags});
        return *this;
    }
    // A line of `text` whose boxes are 6 points wide and `height` high, lower edge at `y`.
    CharPage& line(const QString& text, double y, double x = 72, double height = 10) {
        for (QChar c : text) {
            add(c, QRectF(x, y, 6, height));
            x += 6;
        }
        return *this;
    }

private:
    FakeBridge& bridge_;
    int page_;
};

}  // namespace pelmar::test
