#pragma once

#include <QString>
#include <memory>

class QTemporaryDir;

namespace pelmar {
class BridgeLease;
class IPdfBridge;
namespace ui_state {
class UIStateManager;
}
}  // namespace pelmar

// The file a structure-detection run reads for the document a bridge shows, so that the run sees the pages
// the user sees: the file the tab's document was last saved to (its Save As target included) while it holds
// no unsaved change, else a copy of the document as it is now, written into a private temporary folder that
// lives as long as the returned value. Without a store of the tabs' state the bridge's own file is read.
//
// Threads: file_for on the GUI thread (it reads the tab state and lends the tab's bridge); a copy is written
// by write_copy on the run's own thread, which borrows the bridge through the lease, so the window never
// waits for the engine to write a large document.
namespace pelmar::brain::tagging {

struct DocumentFile {
    QString path;                           // empty on failure
    std::shared_ptr<QTemporaryDir> folder;  // the copy's folder; null when the saved file is read
    QString error;                          // why there is no file, in the user's words
    // The tab's bridge, lent until the copy at `path` is written (null when the saved file is read). Made and
    // dropped on the GUI thread.
    std::shared_ptr<BridgeLease> copy_from;
    // A copy has no identity of its own worth keeping: runs over it keep no caches.
    bool is_copy() const { return folder != nullptr; }
    // Whether the copy at `path` is still to be written (write_copy).
    bool copy_pending() const { return copy_from != nullptr; }
};

class DocumentSource {
public:
    // `state` may be null; it is not owned and must outlive this object's use.
    explicit DocumentSource(const ui_state::UIStateManager* state = nullptr) : state_(state) {}

    // The file to read, or where the copy of an edited document is to be written (copy_pending()).
    DocumentFile file_for(IPdfBridge* bridge) const;

    // Writes the pending copy of `file` through its lent bridge, as background use of the engine; an empty
    // text when it was written, else why not in the user's words. Any thread but the GUI thread's is meant.
    static QString write_copy(const DocumentFile& file);

private:
    const ui_state::UIStateManager* state_;
};

}  // namespace pelmar::brain::tagging
