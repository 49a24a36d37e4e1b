// Calendar times in UTC, as the journal writes them and the tests build them:
// UtcSeconds, kept in the civil-time unit.
#pragma once

#include "support/civil_time.h"
