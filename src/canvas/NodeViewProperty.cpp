/*
 * Describes the saved item record as one table of keyed fields, and codes the record by passing
 * that table to the shared record-field encoder and decoder, so writing and reading go by the same
 * keys.
 */
#include "canvas/NodeViewProperty.h"

#include <array>

#include "canvas/RecordFields.h"

namespace montrelle {

// The table is built once, on the first call. The reserved entries name keys with no member behind
// them. N marks a double that goes through the float coder, so a rotation or blur read back keeps
// only single precision.
std::span<const RecordField<NodeViewProperty>> NodeViewProperty::fields()
{
    using F = RecordField<NodeViewProperty>;
    using R = F::Reserved;
    using N = F::NarrowedDouble;
    using P = NodeViewProperty;
    // The rotations and the shadow strength have always gone through the
    // float coder: files hold them to 32-bit precision.
    static const std::array<F, 23> table { {
        { "img", R::Object },
        { "pfimg", R::Object },
        { "maskimagepath", R::Object },
        { "maskstrimage", R::Object },
        { "bgimagepath", R::Object },
        { "index", R::Int },
        { "ntypeview", R::Int },
        { "nvpRotation", N { &P::m_nvpRotation } },
        { "nvpRect", &P::m_nvpRect },
        { "nvpimgRotation", N { &P::m_nvpimgRotation } },
        { "nvpimgRect", &P::m_nvpimgRect },
        { "imgfile", &P::m_imgfile },
        { "pfimgfile", R::Object },
        { "offsetpt", &P::m_offsetpt },
        { "textAlignModel", &P::m_textAlignModel },
        { "nfontSize", &P::m_nfontSize },
        { "isText", &P::m_isText },
        { "isShadow", &P::m_isShadow },
        { "tsblur", N { &P::m_tsblur } },
        { "textstring", &P::m_textstring },
        { "fontname", &P::m_fontname },
        { "textcolor", &P::m_textcolor },
        { "textshadowcolor", &P::m_textshadowcolor },
    } };
    return table;
}

void NodeViewProperty::encodeWithCoder(KeyedArchiver& coder) const
{
    encodeRecordFields(*this, fields(), coder);
}

ErrorOr<NodeViewProperty> NodeViewProperty::initWithCoder(KeyedUnarchiver& coder)
{
    return decodeRecordFields(fields(), coder);
}

}
