/*
 * Constructs an engine with default settings and runs one frame.
 */
#include <gtest/gtest.h>
#include "platform/core/Engine.h"
TEST(Smoke, Builds) { lab::Engine e; e.Step(); }
