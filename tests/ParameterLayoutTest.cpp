#include <gtest/gtest.h>
#include "core/VelmoProcessor.h"
TEST (Smoke, ProcessorConstructs) { VelmoProcessor p; EXPECT_EQ (p.getParameters().size(), 114); }
