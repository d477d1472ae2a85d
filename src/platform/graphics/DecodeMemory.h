#pragma once

#include <cstdint>

namespace montrelle {

// The memory that pictures being decoded hold at once, process-wide: the
// thumbnail threads, the screen's decodes and an export each read pictures
// at the same time, and a few bytes of a file can declare a picture whose
// decode holds hundreds of megabytes (a progressive JPEG keeps every
// coefficient of the image until its last scan). Each such decode takes a
// turn for what it will hold; together they never hold more than
// kCeilingBytes, the others waiting until enough is given back. A decode
// that alone would need more is refused by its reader before it starts.
class DecodeMemory {
public:
    static constexpr int64_t kCeilingBytes = 400'000'000;

    class Turn {
    public:
        // Waits until `bytes` (at most the ceiling) fit beside what the
        // decodes in flight hold, or until decoding is stopped.
        explicit Turn(int64_t bytes);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        // False when decoding was stopped before the turn came: the decode
        // must not start.
        bool granted() const { return m_bytes >= 0; }

    private:
        int64_t m_bytes = -1;
    };

    // Ends every decode in flight at its next check and refuses all that
    // follow, waiting ones included: the application is ending, and a
    // picture that takes minutes to decode must not keep it running.
    static void stopAll();
    static bool stopped();

    // What the decodes in flight hold between them.
    static int64_t inFlight();
};

}
