// The page framework lives with the engine's models so that every subsystem's pages can use it.
#pragma once

#include "engine/ui/UDataConvertController.h"
