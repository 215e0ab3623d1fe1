// The position transform now lives in the framework; this name stays for
// the page-turn code until its includes move over.
#pragma once
#include "recognizer/framework/postransform.h"
