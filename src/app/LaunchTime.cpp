/*
 * Keeps one launch time, turned from microseconds into seconds; record before reading.
 */
#include "app/LaunchTime.h"

#include <glib.h>

namespace {
Value::Date s_dateLaunched;
}

void recordDateLaunched()
{
    s_dateLaunched.secondsSince1970 = double(g_get_real_time()) / G_USEC_PER_SEC;
}

Value::Date dateLaunched()
{
    return s_dateLaunched;
}
