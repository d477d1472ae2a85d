/*
 * Reads and writes the remembered page choices through the standard user defaults, under the keys
 * from UserDefaultKeys.h.
 */
#include "editor/PageDefaults.h"

#include <cstdint>
#include <limits>

#include "platform/archive/UserDefaultKeys.h"

namespace montrelle::pagedefaults {

int layout()
{
    int64_t value = UserDefaults::standard().value(userdefault::LayoutKey);
    // A stored 64-bit value outside int's range gives -1 rather than a truncated layout number.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(value);
}

void setLayout(int layout)
{
    UserDefaults::standard().set(userdefault::LayoutKey, layout);
}

void setPageSizeIndex(int index)
{
    UserDefaults::standard().set(userdefault::PageSizeIndex, index);
}

}
