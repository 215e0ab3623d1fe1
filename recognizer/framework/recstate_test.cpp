#include <gtest/gtest.h>
#include "recognizer/framework/recstate.h"
TEST(Placeholder, Builds) { ResetRecognizerState(); }
