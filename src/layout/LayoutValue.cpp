/*
 * Reads and writes the user's last layout choice as an integer in the standard user defaults,
 * under kDefaultsKey.
 */
#include "layout/LayoutValue.h"

#include <cstdint>
#include <limits>

#include "platform/archive/UserDefaults.h"

namespace montrelle::layoutvalue {

int fromUserDefaults()
{
    int64_t value = UserDefaults::standard().integerForKey(kDefaultsKey);
    // A stored value beyond int's range gives -1, which matches none of the layout constants.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(value);
}

void setUserDefault(int layout)
{
    UserDefaults::standard().setInteger(layout, kDefaultsKey);
}

}
