#include "platform/core/HeapMemory.h"

#include <malloc.h>

namespace montrelle {

void HeapMemory::mapLargeBlocksApart()
{
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
        return true;
    }();
    (void)once;
}

void HeapMemory::giveBackFreed() { malloc_trim(0); }

}
