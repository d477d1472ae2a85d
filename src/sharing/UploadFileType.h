#pragma once

#include <string>

namespace montrelle {

// What a picture file is, read from its first bytes, so that the name and
// type a site is told match the content whatever the file is called.
struct UploadFileType {
    std::string extension;
    std::string MIMEType;

    // PNG, JPEG, TIFF or GIF; anything else (or an unreadable file) is
    // sent as plain bytes under the name's own extension.
    static UploadFileType ofFileAtPath(const std::string& path);
};

}
