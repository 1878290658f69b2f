#pragma once

#include <QString>
#include <memory>

class QTemporaryDir;

namespace pelmar {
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
// Threads: GUI thread (it reads the tab state and asks the bridge to write the copy).
namespace pelmar::brain::tagging {

struct DocumentFile {
    QString path;                           // empty on failure
    std::shared_ptr<QTemporaryDir> folder;  // the copy's folder; null when the saved file is read
    QString error;                          // why there is no file, in the user's words
    // A copy has no identity of its own worth keeping: runs over it keep no caches.
    bool is_copy() const { return folder != nullptr; }
};

class DocumentSource {
public:
    // `state` may be null; it is not owned and must outlive this object's use.
    explicit DocumentSource(const ui_state::UIStateManager* state = nullptr) : state_(state) {}

    DocumentFile file_for(IPdfBridge* bridge) const;

private:
    const ui_state::UIStateManager* state_;
};

}  // namespace pelmar::brain::tagging
