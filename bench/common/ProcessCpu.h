#pragma once

#include <ctime>

namespace montrelle::bench {

// The CPU time of the whole process, every thread, in seconds.
inline double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}
