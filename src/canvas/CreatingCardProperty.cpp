/*
 * Describes the project file's keyed record as one table of archive keys and encodes and decodes
 * it by handing that table to shared helpers. Each entry pairs a key with either a member pointer
 * or a reserved kind that maps to no member. Decoding is static and returns ErrorOr, so a failed
 * read yields an error instead of a record.
 */
#include "canvas/CreatingCardProperty.h"

#include <array>

#include "canvas/RecordFields.h"

namespace montrelle {

std::span<const RecordField<CreatingCardProperty>> CreatingCardProperty::fields()
{
    using F = RecordField<CreatingCardProperty>;
    using R = F::Reserved;
    using C = CreatingCardProperty;
    // Built once, on the first call. Keep the array size equal to the 33 keys listed. cbrect is
    // reserved as a Rect, and every other reserved key as an Object.
    static const std::array<F, 33> table { {
        { "nvpRect", &C::m_nvpRect },
        { "ntype", &C::m_ntype },
        { "pagesize", &C::m_pagesize },
        { "nrow", &C::m_nrow },
        { "ncol", &C::m_ncol },
        { "nplace", &C::m_nplace },
        { "padrect", &C::m_padrect },
        { "ntotal", &C::m_ntotal },
        { "bgimagepath", R::Object },
        { "themename", R::Object },
        { "isTransparence", &C::m_isTransparence },
        { "isGradient", &C::m_isGradient },
        { "isLinear", &C::m_isLinear },
        { "isBackGroundImage", &C::m_isBackGroundImage },
        { "isBorder", &C::m_isBorder },
        { "isShadow", &C::m_isShadow },
        { "isHorizontal", &C::m_isHorizontal },
        { "fangle", &C::m_fangle },
        { "blur", &C::m_blur },
        { "nOpacity", &C::m_nOpacity },
        { "nbordwidth", &C::m_nbordwidth },
        { "backgroundColor", &C::m_backgroundColor },
        { "gradientColorb", &C::m_gradientColorb },
        { "gradientColore", &C::m_gradientColore },
        { "strBackgroundImage", &C::m_strBackgroundImage },
        { "shadowcolor", &C::m_shadowcolor },
        { "offsetval", &C::m_offsetval },
        { "randomfillset", R::Object },
        { "rectArray", R::Object },
        { "divRects", R::Object },
        { "cgpath", R::Object },
        { "cgbigrect", R::Object },
        { "cbrect", R::Rect },
    } };
    // The span points into static storage, so callers may keep it for the life of the program.
    return table;
}

void CreatingCardProperty::encodeWithCoder(KeyedArchiver& coder) const
{
    encodeRecordFields(*this, fields(), coder);
}

ErrorOr<CreatingCardProperty> CreatingCardProperty::initWithCoder(KeyedUnarchiver& coder)
{
    // Static, with no record in hand: the helper builds a new record from the table alone.
    return decodeRecordFields(fields(), coder);
}

}
