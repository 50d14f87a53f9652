#pragma once

#include "Busy.h"

// The busy rule for operations that may run without a Busy (tests, tools).
using BusyGuard = BusyScope;
