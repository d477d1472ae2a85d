#pragma once

#include <cstdint>
#include <memory>

namespace montrelle {

// The process-wide random sources the layouts and the fill draw from: one of
// integers uniform in [0, 2^31 - 1] and one of doubles uniform in [0, 1).
// Tests replace them with scripted sources.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void seed(uint32_t seed) = 0;
    virtual int32_t next() = 0;
    virtual void seedDouble(long seed) = 0;
    virtual double nextDouble() = 0;
};

namespace Random {

constexpr int32_t kMax = 2147483647;

void seed(uint32_t seed);
int32_t next();
void seedDouble(long seed);
double nextDouble();

// Installs a source; null restores the default one. Answers the old source.
std::unique_ptr<RandomSource> setSource(std::unique_ptr<RandomSource> source);

}

// The default source: the additive-feedback generator of BSD random() and
// the 48-bit linear congruential one of drand48(), with state of their own.
class SystemRandomSource final : public RandomSource {
public:
    SystemRandomSource();
    void seed(uint32_t seed) override;
    int32_t next() override;
    void seedDouble(long seed) override;
    double nextDouble() override;

private:
    int32_t m_table[34] {};
    int m_front = 0;
    int m_rear = 0;
    unsigned short m_xsubi[3] {};
};

}
