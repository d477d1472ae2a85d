#include "platform/graphics/JpegFile.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/core/SystemError.h"

namespace montrelle {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

[[noreturn]] void exitWithError(j_common_ptr cinfo)
{
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

void noteMessage(j_common_ptr cinfo, int level)
{
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    // A file that ends early decodes its missing rows as grey: a damaged
    // file, not a photo.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        manager->truncated = true;
}

constexpr int kExifMarker = JPEG_APP0 + 1;

bool isExifSegment(const jpeg_saved_marker_ptr marker)
{
    return marker->marker == kExifMarker && marker->data_length >= 6 && std::memcmp(marker->data, "Exif\0\0", 6) == 0;
}

void convertCmykRow(const uint8_t* in, uint32_t* out, JDIMENSION width, bool adobeInverted)
{
    for (JDIMENSION x = 0; x < width; ++x, in += 4) {
        uint32_t c = in[0], m = in[1], y = in[2], k = in[3];
        // Adobe writes CMYK inverted: the stored values are the remaining
        // light, not the ink.
        if (!adobeInverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = 0xFF000000u | ((c * k / 255) << 16) | ((m * k / 255) << 8) | (y * k / 255);
    }
}

struct Source {
    FILE* file = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// libjpeg reports fatal errors by longjmp back into this frame. Every local
// here is trivially destructible and every object that outlives a jump
// (result, the row buffer) lives in the caller's frame, so the jump skips
// no destructor.
bool runDecode(jpeg_decompress_struct& cinfo, ErrorManager& errors, const Source& source,
    const JpegFile::Options& options, JpegFile::Result& result, std::vector<uint8_t>& cmykRow, Error& error)
{
    if (setjmp(errors.jump)) {
        error = Error(JpegFile::kErrorDomain, 1, std::string("The JPEG data is damaged: ") + errors.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    if (source.file)
        jpeg_stdio_src(&cinfo, source.file);
    else
        jpeg_mem_src(&cinfo, source.data, static_cast<unsigned long>(source.size));
    jpeg_save_markers(&cinfo, kExifMarker, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);

    result.header.width = int(cinfo.image_width);
    result.header.height = int(cinfo.image_height);
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        if (isExifSegment(marker)) {
            result.header.exif.assign(marker->data, marker->data + marker->data_length);
            break;
        }
    }
    if (int64_t(cinfo.image_width) * cinfo.image_height > Bitmap::maxPixels()) {
        error = Error(JpegFile::kErrorDomain, 2,
            "The JPEG image is " + Bitmap::tooManyPixelsText(cinfo.image_width, cinfo.image_height) + ".");
        return false;
    }
    if (options.headerOnly || (options.continueAfterHeader && !options.continueAfterHeader(result.header)))
        return true;

    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cmyk)
        cinfo.out_color_space = JCS_CMYK;
    else
        // Bitmaps hold 0xAARRGGBB words: B, G, R, A in memory on little-endian machines.
        cinfo.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    cinfo.scale_num = unsigned(JpegFile::scaleEighths(result.header.width, result.header.height,
        options.minWidth, options.minHeight));
    cinfo.scale_denom = 8;
    if (options.fast) {
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
    }
    jpeg_start_decompress(&cinfo);
    result.bitmap = Bitmap(int(cinfo.output_width), int(cinfo.output_height));
    if (result.bitmap.isNull()) {
        error = Error(JpegFile::kErrorDomain, 3, "Not enough memory for the JPEG image.");
        return false;
    }
    if (cmyk)
        cmykRow.resize(size_t(cinfo.output_width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        uint32_t* row = result.bitmap.mutableRow(int(cinfo.output_scanline));
        JSAMPROW target = cmyk ? cmykRow.data() : reinterpret_cast<JSAMPROW>(row);
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1)
            break;
        if (cmyk)
            convertCmykRow(cmykRow.data(), row, cinfo.output_width, cinfo.saw_Adobe_marker);
    }
    if (errors.truncated) {
        error = Error(JpegFile::kErrorDomain, 4, "The JPEG file ends before its image does.");
        return false;
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

ErrorOr<JpegFile::Result> decode(const Source& source, const JpegFile::Options& options)
{
    jpeg_decompress_struct cinfo {};
    ErrorManager errors {};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = exitWithError;
    errors.pub.emit_message = noteMessage;
    JpegFile::Result result;
    std::vector<uint8_t> cmykRow;
    Error error;
    bool ok = runDecode(cinfo, errors, source, options, result, cmykRow, error);
    jpeg_destroy_decompress(&cinfo);
    if (!ok)
        return error;
    return result;
}

}

bool JpegFile::looksLikeJpeg(const uint8_t* data, size_t size)
{
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

int JpegFile::scaleEighths(int width, int height, int minWidth, int minHeight)
{
    if (minWidth <= 0 && minHeight <= 0)
        return 8;
    for (int n = 1; n < 8; ++n) {
        // libjpeg rounds scaled sizes up.
        int64_t w = (int64_t(width) * n + 7) / 8;
        int64_t h = (int64_t(height) * n + 7) / 8;
        if (w >= minWidth && h >= minHeight)
            return n;
    }
    return 8;
}

ErrorOr<JpegFile::Result> JpegFile::decodeFile(const std::string& path, const Options& options)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return Error(kErrorDomain, 5, "The file " + path + " cannot be opened: " + systemErrorText(errno));
    return decode(Source { file.get(), nullptr, 0 }, options);
}

ErrorOr<JpegFile::Result> JpegFile::decodeMemory(const uint8_t* data, size_t size, const Options& options)
{
    if (!looksLikeJpeg(data, size))
        return Error(kErrorDomain, 6, "The data is not a JPEG image.");
    return decode(Source { nullptr, data, size }, options);
}

}
