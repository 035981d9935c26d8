// The temporary folder tree now lives with the other fixture makers.
#pragma once
#include "tests/support/TempTree.h"
