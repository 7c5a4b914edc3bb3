#pragma once
// The music operations the sequence uses.
#include "show/music/card.h"
#include "show/music/replay.h"
