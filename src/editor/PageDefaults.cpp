#include "editor/PageDefaults.h"

#include <cstdint>
#include <limits>

#include "platform/archive/UserDefaults.h"

namespace montrelle::pagedefaults {

int layout()
{
    int64_t value = UserDefaults::standard().integerForKey(kLayoutKey);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(value);
}

void setLayout(int layout)
{
    UserDefaults::standard().setInteger(layout, kLayoutKey);
}

void setPageSizeIndex(int index)
{
    UserDefaults::standard().setInteger(index, kPageSizeIndexKey);
}

}
