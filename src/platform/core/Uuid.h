#pragma once

#include <string>

namespace montrelle::Uuid {

// A new random (version 4) UUID in its canonical text form: 36 characters,
// upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12.
std::string createString();

}
