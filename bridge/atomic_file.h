#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace pelmar {

// Writes a file that replaces `path` only once it is complete. The bytes go to a new file beside `path` (a
// random name, created exclusively, with the mode of the file it replaces or 0666 less the umask) that is
// renamed over `path` after every write, the sync to disk and the close succeeded; each of them is checked,
// so a disk that fills up on the very last write is noticed before anything is renamed. Any failure removes
// the new file and leaves `path` byte-identical; error_string() then says why in the system's words ("No
// space left on device"). A symbolic link at `path` is followed: the file it names is replaced. The new file
// is named "." + the file's name + ".tmp-" + 12 letters or digits, and is kept locked (flock) from its
// creation until the rename, so that remove_abandoned_temporaries() can tell it from one left by a killed
// save; after the rename the folder is synced so that the new name survives a power loss. Not thread-safe;
// one object per write.
class AtomicFile {
public:
    explicit AtomicFile(const QString& path);
    // Discards an uncommitted file.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the new file; false (with the reason) when the folder cannot take it.
    bool open();
    // Appends bytes; false once any write failed (later calls keep failing).
    bool write(const char* data, qint64 size);
    // Flushes, syncs, closes and renames into place; false, with `path` untouched, when any step fails.
    bool commit();
    // As commit(), with a last look at the complete new file before it is synced and renamed: `check` gets a
    // path that opens it (through its descriptor, still open, for this process and the programs it starts;
    // the check may read it and write it over in place) and answers why it must not replace `path`, or an
    // empty string when it may. A reason removes the new file, leaves `path` untouched and is what
    // error_string() then says.
    bool commit(const std::function<QString(const QString& written)>& check);
    // Removes the new file without touching `path`.
    void discard();
    QString error_string() const;

private:
    bool fail(int error_number);
    bool flush_buffer();
    void release_lock();

    QByteArray target_;
    QByteArray folder_;
    QByteArray temp_;
    QByteArray buffer_;
    int fd_ = -1;
    int lock_fd_ = -1;
    int error_ = 0;
    int replaced_mode_ = -1;  // the mode of the file the new one replaces, given to it at the commit
    QString refused_;         // the check's reason when it refused the new file
};

// Removes the temporary files an AtomicFile for `path` left beside it when its process was killed mid-save:
// only names of exactly that form, only regular files of this user, only files last written before this
// process started and locked by no one (a live save, in this or another process, holds its lock). Follows a
// symbolic link at `path` as AtomicFile does. Returns how many were removed; a folder that cannot be read
// removes nothing. The copies a killed rewrite left (RewriteCopy) go the same way. AtomicFile::open and
// RewriteCopy call it; call it also when a file is opened.
int remove_abandoned_temporaries(const QString& path);

// Writes `data` to `path` through an AtomicFile; on failure `reason` (when given) receives why.
bool write_file_atomically(const QString& path, const QByteArray& data, QString* reason = nullptr);

// Takes an exclusive lock (flock) on the open descriptor `fd` without waiting. Returns `fd`; or, when another
// open of the file holds a lock (EWOULDBLOCK) or locking fails, closes `fd` and returns -1 with errno kept.
// The system drops the lock when the last descriptor of that open goes, also when its process is killed.
int keep_locked(int fd);

// Creates an empty file with a random name beginning with `prefix` in `folder` (exclusively, mode 0600) and
// returns its path; empty when it cannot. For tools that write to a path of their own before a rename.
QString create_sibling_file(const QString& folder, const QString& prefix);

// The copy a rewrite of the file at `path` with the PDF library writes before it is renamed over `path`:
// "." + the file's name + ".qpdf-" + 12 letters or digits, beside the file a link at `path` names, made
// exclusively (mode 0600) and kept locked (flock) for the object's life, so that a rewrite killed with its
// process leaves a copy that remove_abandoned_temporaries() removes at the next open, save or rewrite (and
// one still being written is left alone). Copies such a killed rewrite left are removed first. The copy is
// removed with the object unless renamed() says it has become the file.
class RewriteCopy {
public:
    explicit RewriteCopy(const QString& path);
    ~RewriteCopy();
    RewriteCopy(const RewriteCopy&) = delete;
    RewriteCopy& operator=(const RewriteCopy&) = delete;

    // The copy's path; empty when it could not be made.
    const QString& name() const { return name_; }
    // The file the copy replaces: `path`, or the file a link at `path` names.
    const QString& target() const { return target_; }
    // The copy was renamed over the file: nothing is left to remove.
    void renamed();

private:
    QString name_;
    QString target_;
    int lock_fd_ = -1;
};

}  // namespace pelmar
