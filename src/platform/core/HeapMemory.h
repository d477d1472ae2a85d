#pragma once

namespace montrelle {

// How the process's heap gives memory back to the system (glibc's malloc).
class HeapMemory {
public:
    // From now on, blocks of a megabyte and more are mapped apart and
    // unmapped when freed. glibc otherwise raises that threshold to the
    // size of the largest block freed, so that the pixel buffers of an
    // export land in per-thread arenas whose free tops it never trims:
    // after a poster-sized export the process stayed a hundred megabytes
    // larger. Each heap keeps up to 2 MB free at its top for the blocks
    // that come next. Safe to call any number of times.
    static void mapLargeBlocksApart();
    // Returns the free memory the heap still holds to the system; after
    // large frees.
    static void giveBackFreed();
};

}
