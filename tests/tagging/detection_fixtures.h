#pragma once

#include "tests/tagging/scripted_module.h"

#include <QString>

#include "brain/tagging/inspector_cache.h"

// What the scripted pdf_inspector reports for the detection tests. Runs carry no character records, so the
// font histogram counts one per run: the second page holds blank runs far apart that weigh in the histogram
// (two heading sizes, 20 and 16 pt, over a 10 pt body) yet make no block.
namespace pelmar::test {

// Page 1: a 20 pt INTRODUCTION, a 10 pt paragraph in two runs that the provider keeps apart and the format
// detector merges, a 16 pt "2. Methods" and a 16 pt "Results".
inline void script_report_document() {
    brain::tagging::InspectorCache::clear_all();
    // Plain loops: the statements run with separate global and local dictionaries, where a comprehension
    // or function body would not see the local names.
    script(
        "m.PAGE_COUNT = 2\n"
        "m.ITEMS = []\n"
        "for t, y, s in [('INTRODUCTION', 700, 20), ('Body text first part', 660, 10),"
        " ('continues here.', 648, 10), ('2. Methods', 600, 16), ('Results', 560, 16)]:\n"
        "    m.ITEMS.append(m.Item(text=t, page=1, x=72, y=y, font_size=s))\n"
        "y = 740\n"
        "for s in [20] * 4 + [16] * 3 + [10] * 4:\n"
        "    m.ITEMS.append(m.Item(text='   ', page=2, x=72, y=y, font_size=s))\n"
        "    y -= 60\n");
}

// One page whose runs are given as Python tuples (text, x, y, size).
inline void script_runs(const QString& tuples, int page_count = 1) {
    brain::tagging::InspectorCache::clear_all();
    script(QStringLiteral("m.PAGE_COUNT = %1\n"
                          "m.ITEMS = []\n"
                          "for (t, x, y, s) in [%2]:\n"
                          "    m.ITEMS.append(m.Item(text=t, page=1, x=x, y=y, font_size=s))\n")
               .arg(page_count)
               .arg(tuples));
}

}  // namespace pelmar::test
