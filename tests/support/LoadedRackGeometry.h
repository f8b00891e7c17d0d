#pragma once

#include "RackGeometry.h"

#include <gtest/gtest.h>

namespace obx::test
{
// This source tree's rack geometry (the art's transcription of the rack), read once per test
// program; a read error fails the test that asks first.
inline const obx::art::RackGeometry& rackGeometry()
{
    static const obx::art::RackGeometry loaded = [] {
        obx::art::RackGeometry g;
        const auto error = obx::art::loadRackGeometry(obx::art::rackGeometryFile(), g);
        EXPECT_TRUE(error.isEmpty()) << error;
        return g;
    }();
    return loaded;
}
}
