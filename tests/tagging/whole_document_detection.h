#pragma once

#include <QList>
#include <QString>

#include "brain/tagging/detection_pipeline.h"
#include "bridge/pdfium_bridge.h"

namespace pelmar::test {

// The tags one detection run over every page of `pdf` finds (colours left out, as the structure tests judge
// only text); none when the file does not open or the run fails. Needs the test's Python inspector running.
inline QList<brain::tagging::TagNode> detect_whole_document(const QString& pdf) {
    PdfiumBridge bridge;
    if (!bridge.open(pdf)) return {};
    brain::tagging::PipelineContext ctx;
    ctx.bridge = &bridge;
    ctx.pdf_path = pdf;
    ctx.page_count = bridge.page_count();
    brain::tagging::DetectionPipeline pipeline;
    pipeline.run_color = false;
    const bool ok = pipeline.run(ctx);
    bridge.close();
    return ok ? ctx.tags : QList<brain::tagging::TagNode>{};
}

}  // namespace pelmar::test
