#pragma once

#include <string>
#include <string_view>

// The documents folder (home folder when there is none) plus "Plivox Desktop.log".
std::string defaultLogFilePath();

// Opens, appends one item, closes: no handle is held between items, so a file moved or deleted
// while the process runs is re-created by the next item. Returns false when the item was dropped.
//
// An item is written whole or not at all: when the disk fills part-way, the file is cut back to
// where the item began. The first item dropped after a written one puts one note on the console;
// the first written after drops says how many were lost.
bool appendToLogFile(const std::string& path, std::string_view item);
