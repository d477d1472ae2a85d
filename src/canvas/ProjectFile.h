#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "canvas/CreatingCardProperty.h"
#include "canvas/NodeViewProperty.h"
#include "canvas/PageState.h"
#include "platform/core/Error.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

// The project document: an XML property list whose root dictionary holds
// "nvpNodes", a keyed archive of the item records (back to front), and
// "ccpNodes", a keyed archive of the page record. The caller writes the bytes
// to disk atomically (FileSystem::writeAtomically).
//
// The document reads into and writes from the page value (PageState): the
// records are converted there and nowhere else (Page, PageState::Item,
// PageAppearance and TextAttributes each hold their own record's fields).
class ProjectFile {
public:
    // A project as the page value: the page, its items back to front, and
    // the frame of the window that saved it.
    struct Contents {
        // Absent when the file holds no page record: the document then
        // opens the default new page and does not use the item records.
        std::optional<PageState> page;
        Rect windowFrame;
        // How many texts were cut to PageState::Item::kMaxTextCharacters.
        int cutTexts = 0;
    };
    // The records as the file keeps them.
    struct Records {
        std::vector<NodeViewProperty> nodes;
        std::optional<CreatingCardProperty> page;
    };

    static constexpr const char* kErrorDomain = "ProjectFile";
    // The error code of a file that is no property list at all (a photo, a
    // text): not a collage, rather than a damaged one.
    static constexpr int kNotACollage = 2;

    // The page's records: what write() writes. Cheap next to the writing.
    static Records records(const PageState& page, const Rect& windowFrame);
    static ErrorOr<std::vector<uint8_t>> write(const PageState& page, const Rect& windowFrame);
    static ErrorOr<std::vector<uint8_t>> writeRecords(const std::vector<NodeViewProperty>& nodes, const CreatingCardProperty& page);

    // A damaged or foreign file is refused with an error saying what is wrong
    // with it, rather than opened as a blank page that could then be saved
    // over the original.
    static ErrorOr<Contents> read(std::span<const uint8_t> bytes);
    static ErrorOr<Records> readRecords(std::span<const uint8_t> bytes);
    // The project at path as the application opens it: read whole within
    // the property list reader's bound (anything but a regular file, or a
    // larger one, is refused before it is read), then decoded as above.
    static ErrorOr<Contents> readFromPath(const std::string& path);
    static ErrorOr<Records> readRecordsFromPath(const std::string& path);

    // The page value of a file's records.
    static Contents contents(Records records);
};

}
