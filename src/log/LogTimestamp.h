#pragma once

#include <string>

// "yyyy-MM-dd HH:mm:ss" of an instant as UTC wall-clock time, with the numbers and calendar of
// the default locale. One formatter per thread, made on first use and kept.
std::string logTimestamp(double millisecondsSince1970);
std::string logTimestampNow();
