#include "platform/core/HeapMemory.h"

#include <malloc.h>

namespace montrelle {

void HeapMemory::mapLargeBlocksApart()
{
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
        // Fixing that threshold also fixes the trim threshold at 128 KB:
        // every block of a few hundred kilobytes freed at a heap's top (a
        // photo's read block, a row buffer) went back to the system, and
        // the next one the thread took came as fresh pages, a fault each,
        // a tenth of an export's processor time. A thread's heap now keeps
        // up to this much free at its top, giveBackFreed or not: a few
        // megabytes in all.
        mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
        return true;
    }();
    (void)once;
}

void HeapMemory::giveBackFreed() { malloc_trim(0); }

}
