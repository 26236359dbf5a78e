#pragma once

#include "util/Value.h"

// The date and time at which the process entry ran (crash reports show the uptime from it).
void recordDateLaunched();
Value::Date dateLaunched();
