// The test programs' precompiled GoogleTest header is made in this file's target
// (tests/CMakeLists.txt).
#include <gtest/gtest.h>
