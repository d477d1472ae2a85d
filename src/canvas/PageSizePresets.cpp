/*
 * Keeps the last page-size popup index in the standard user defaults under one key, so the popups
 * can read it back.
 */
#include "canvas/PageSizePresets.h"

#include "platform/archive/UserDefaults.h"

namespace montrelle {

namespace {

constexpr const char* kPageSizeIndexKey = "PageSizeIndex";

}

int lastPageSizeIndex()
{
    return int(UserDefaults::standard().integerForKey(kPageSizeIndexKey));
}

void setLastPageSizeIndex(int index)
{
    UserDefaults::standard().setInteger(index, kPageSizeIndexKey);
}

}
