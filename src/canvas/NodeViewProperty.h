/*
 * Holds one saved page item as plain fields with getter and setter pairs, and declares how it is
 * coded into and out of a keyed archive through a private field table. A caller fills a record
 * with the setters and calls encodeWithCoder, or gets a whole record back from initWithCoder.
 * Equality compares every field.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/graphics/Color.h"
#include "platform/core/Error.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class KeyedArchiver;
class KeyedUnarchiver;
template <typename Record>
struct RecordField;

// The saved state of one page item (a photo item, an empty photo slot or a
// text item) as the project file keeps it. A new record is all nil, 0, NO and
// zero geometry. The reserved keys of the format (img, pfimg, pfimgfile,
// maskimagepath, maskstrimage, bgimagepath, index, ntypeview) hold nothing
// here: they are written empty and ignored when read.
class NodeViewProperty {
public:
    // The class name that a reader must allow on the unarchiver before a root array of these
    // records decodes.
    static constexpr std::string_view className = "NodeViewProperty";

    // PageState leaves it empty for a text item and for a slot without a photo, and reads it only
    // for items that are not text.
    const std::optional<std::string>& imgfile() const { return m_imgfile; }
    void setImgfile(std::optional<std::string> v) { m_imgfile = std::move(v); }
    double nvpRotation() const { return m_nvpRotation; }
    void setNvpRotation(double v) { m_nvpRotation = v; }
    const Rect& nvpRect() const { return m_nvpRect; }
    void setNvpRect(const Rect& v) { m_nvpRect = v; }
    double nvpimgRotation() const { return m_nvpimgRotation; }
    void setNvpimgRotation(double v) { m_nvpimgRotation = v; }
    const Rect& nvpimgRect() const { return m_nvpimgRect; }
    void setNvpimgRect(const Rect& v) { m_nvpimgRect = v; }
    Point offsetpt() const { return m_offsetpt; }
    void setOffsetpt(Point v) { m_offsetpt = v; }
    double tsblur() const { return m_tsblur; }
    void setTsblur(double v) { m_tsblur = v; }
    int32_t textAlignModel() const { return m_textAlignModel; }
    void setTextAlignModel(int32_t v) { m_textAlignModel = v; }
    const std::optional<std::string>& textstring() const { return m_textstring; }
    void setTextstring(std::optional<std::string> v) { m_textstring = std::move(v); }
    const std::optional<std::string>& fontname() const { return m_fontname; }
    void setFontname(std::optional<std::string> v) { m_fontname = std::move(v); }
    int32_t nfontSize() const { return m_nfontSize; }
    void setNfontSize(int32_t v) { m_nfontSize = v; }
    const std::optional<Color>& textcolor() const { return m_textcolor; }
    void setTextcolor(std::optional<Color> v) { m_textcolor = v; }
    const std::optional<Color>& textshadowcolor() const { return m_textshadowcolor; }
    void setTextshadowcolor(std::optional<Color> v) { m_textshadowcolor = v; }
    bool isText() const { return m_isText; }
    void setIsText(bool v) { m_isText = v; }
    bool isShadow() const { return m_isShadow; }
    void setIsShadow(bool v) { m_isShadow = v; }

    void encodeWithCoder(KeyedArchiver& coder) const;
    // Returns either a whole record or an error, never a partly filled record.
    static ErrorOr<NodeViewProperty> initWithCoder(KeyedUnarchiver& coder);

    bool operator==(const NodeViewProperty&) const = default;

private:
    // One table serves both directions, so a key added there is both written and read.
    static std::span<const RecordField<NodeViewProperty>> fields();

    std::optional<std::string> m_imgfile;
    double m_nvpRotation = 0;
    Rect m_nvpRect;
    double m_nvpimgRotation = 0;
    Rect m_nvpimgRect;
    Point m_offsetpt;
    // The blur of a text's shadow; PageState holds it within 0 to 1 when a file is read.
    double m_tsblur = 0;
    int32_t m_textAlignModel = 0;
    std::optional<std::string> m_textstring;
    std::optional<std::string> m_fontname;
    int32_t m_nfontSize = 0;
    std::optional<Color> m_textcolor;
    std::optional<Color> m_textshadowcolor;
    bool m_isText = false;
    bool m_isShadow = false;
};

}
