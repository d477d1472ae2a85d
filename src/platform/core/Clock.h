#pragma once

#include <functional>

namespace montrelle::Clock {

// Seconds since 1970-01-01 UTC, with fractions. Tests script it.
double now();

// Replaces the time source; an empty function restores the system clock.
void setSource(std::function<double()> source);

}
