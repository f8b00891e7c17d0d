// Everything lives in fst.h; see aeffect.h.
#pragma once
#include "aeffect.h"
