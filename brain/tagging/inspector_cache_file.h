#pragma once

#include "brain/tagging/inspector_records.h"

#include <QByteArray>

// The plaintext of one inspector cache file: a compact UTF-8 JSON document of version 3 holding one
// document's node list and page count. Encoding never fails; decoding never fails on content either: a key
// that is missing or of another JSON type reads as its default, and only a document that is not a JSON
// object, is of another version or holds no node is refused (through the flags of the decoded entry).
namespace pelmar::brain::tagging {

class InspectorCacheFile {
public:
    static constexpr int kVersion = 3;

    struct DecodedEntry {
        InspectorNodes nodes;
        int page_count = 0;
        bool ok = false;                // version 3 and at least one node
        bool version_mismatch = false;  // a JSON object whose "version" is not 3
    };

    // The JSON document for `nodes` saved under `doc_hash`, stamped with `created_ms`.
    static QByteArray encode(const QString& doc_hash, const InspectorNodes& nodes, int page_count,
                             qint64 created_ms);

    // Decodes a plaintext; warns (on "pelmar.ui") on invalid JSON and on a root that is not an object. The
    // hash, creation time and node count stored in the file are not read: the file name names the document.
    static DecodedEntry deserialize(const QByteArray& bytes);
};

}  // namespace pelmar::brain::tagging
