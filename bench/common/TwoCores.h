#pragma once

// Where a benchmark keeps a program to two processors, as its goal is set for.

#include <sched.h>

#include <string>

namespace montrelle::bench {

// The first two processors this program may run on, as taskset names
// them; empty when it may use fewer.
inline std::string firstTwoCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return {};
    std::string list;
    int found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            list += (found++ ? "," : "") + std::to_string(cpu);
    }
    return found == 2 ? list : std::string();
}

}
