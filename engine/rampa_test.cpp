#include "engine/rampa.h"

#include <gtest/gtest.h>
