#pragma once

namespace montrelle {

[[noreturn]] void assertionFailed(const char* file, int line, const char* condition, const char* text);

}

// A broken internal precondition: stops loudly with the file and line.
#define MONTRELLE_ASSERT(cond, text)                                         \
    do {                                                                     \
        if (!(cond)) [[unlikely]]                                            \
            ::montrelle::assertionFailed(__FILE__, __LINE__, #cond, (text)); \
    } while (0)
