#include <gtest/gtest.h>

#include "platform/text/Text.h"
