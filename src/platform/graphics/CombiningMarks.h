#pragma once

#include <cstddef>
#include <string>

namespace montrelle {

// The most combining marks (characters of a non-zero canonical combining
// class) that may follow one another: Unicode's stream-safe text allows 30,
// more than any script writes on one letter. Past it a text is no writing,
// and the letter all its marks stack on is shaped and measured whole: a
// text item of 100,000 marks on one letter held the window for seconds.
constexpr size_t kMaxCombiningMarks = 30;

// Cuts every run of combining marks in the UTF-8 text to `most`, keeping the
// first ones; says whether it cut any.
bool holdCombiningMarks(std::string& text, size_t most = kMaxCombiningMarks);

}
