#pragma once

#include <QByteArray>
#include <QMutex>
#include <QStringList>

namespace pelmar::detail {

// What the files a document's pages came from tell about it without loading a page: whether any page can hold
// an annotation (loading a page to count its annotations parses its content, megabytes on a page of large
// pictures), and whether any picture may be masked (PhotoFiles). Both are answered by one pass over each
// file's names, so a file of 200 MB of photographs is read once for the two; a pass that stops at the answer
// asked for leaves the other question to a read of its own. "None" is answered only when sure: every file
// read, none naming the key, and (annotations) none made since. Thread-safe; the first ask after an open or
// an import reads the files, so ask it holding no engine lock and off the window's thread. A second ask
// meanwhile waits for that read rather than reading the files again.
class SourceFiles {
public:
    // The document is now `path` alone (empty: none, so nothing is vouched for).
    void reset(const QString& path);
    // Pages of `path` joined the document.
    void add(const QString& path);
    // An annotation was made in the document: from now on it may hold some whatever its files say.
    void annotation_made();
    // True when no page can hold an annotation: no file names /Annots, in its own bytes or inside one of its
    // compressed object streams (where most files written today keep their pages). A file whose object
    // streams cannot all be read for sure (encrypted, another filter, damaged), a file that cannot be read,
    // or an open or import meanwhile, answers false.
    bool annotations_absent();
    // True when no file names a key that masks a picture. False as above for an unreadable file or an open.
    bool pictures_unmasked();
    // The same, only when an ask has answered it already: never reads a file nor waits for a read, so a
    // caller holding the engine may ask. False while unknown.
    bool pictures_known_unmasked();

    // Whether the PDF bytes may give a page an annotation list: they name /Annots, in their own bytes or in
    // an object stream, in any spelling the format allows (a name may write any character as #xx), or hold an
    // object stream that cannot be read for sure.
    static bool may_hold_annotations(const QByteArray& pdf);

private:
    enum Question { kAnnotations, kMasks, kQuestions };
    struct Answer {
        QStringList unread;  // files not yet read to the end for this question
        bool found = true;   // a file names the key, or no document is open
    };

    // Reads the files `asked` has not read yet, answering the other question too for each file read whole.
    bool none_found(Question asked);

    QMutex mutex_;
    QMutex reading_;  // taken before mutex_, for the whole of a read
    Answer answers_[kQuestions];
    quint64 generation_ = 0;
};

}  // namespace pelmar::detail
