// The character image now lives with the character objects.
#pragma once
#include "recognizer/recog/core/charimage.h"
