#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace pelmar {

class IPdfBridge;

// A saved copy of a bridge's open document, read with qpdf, for the page facts and page copies the bridge
// interface does not offer: a page's present rotation and a one-page file holding an exact copy of a page
// (content, resources and annotations). The copy lives in a private temporary folder that goes with the
// object. Saving costs one full write of the document, so make one snapshot per command, not per page. Not
// thread-safe; use it on the thread that uses the bridge.
class DocumentSnapshot {
public:
    // Saves the bridge's document; ok() is false when there is no open document or saving or reading fails.
    explicit DocumentSnapshot(IPdfBridge& bridge);
    ~DocumentSnapshot();
    DocumentSnapshot(const DocumentSnapshot&) = delete;
    DocumentSnapshot& operator=(const DocumentSnapshot&) = delete;

    bool ok() const;
    // The page's rotation in clockwise degrees (0, 90, 180 or 270), inherited from the page tree when the
    // page has none of its own; -1 for a page outside the document or when the snapshot is not ok.
    int page_rotation(int page) const;
    // Writes page `page` alone to a new file inside the snapshot's folder and returns its path; empty for a
    // page outside the document or when writing fails. The file is removed with the snapshot.
    QString write_single_page(int page) const;

    // The present rotation of one page of the bridge's document, like page_rotation, without saving the whole
    // document when a copy of the page alone can be read.
    static int present_rotation(IPdfBridge& bridge, int page);

    // The document as qpdf reads it (private to the implementation).
    struct Impl;

private:
    QTemporaryDir dir_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelmar
