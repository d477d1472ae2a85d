#pragma once

#include <gtest/gtest.h>

#include "platform/net/NetworkThread.h"

namespace montrelle::test {

// The network thread is made on first use and runs until the process ends;
// ending it after the last test lets the libraries it used (OpenSSL) free
// their per-thread state before the leak check looks.
class NetworkThreadEnvironment : public ::testing::Environment {
public:
    void TearDown() override { NetworkThread::shared().join(); }
};

inline const auto* const g_networkThreadEnvironment
    = ::testing::AddGlobalTestEnvironment(new NetworkThreadEnvironment);

}
