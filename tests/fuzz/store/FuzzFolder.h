#pragma once

#include <string>

// A private folder for a target that reads files, made once per process (in memory when
// /dev/shm is there, so that writing costs little) and removed when the process ends. The log
// is silenced: a damaged file is logged at every run.
const std::string& fuzzFolder();
// Removes everything inside the folder, the folder itself staying.
void emptyFuzzFolder();
