#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/net/Url.h"

namespace montrelle::test {

// The URL a test writes out in full; a failure of the test, and an empty
// URL, when it does not parse.
inline Url url(const std::string& text)
{
    auto parsed = Url::parse(text);
    EXPECT_FALSE(parsed.isError()) << text;
    return parsed.isError() ? Url() : parsed.releaseValue();
}

}
