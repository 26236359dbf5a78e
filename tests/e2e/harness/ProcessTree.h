#pragma once

#include <string>
#include <vector>

// The processes below `root` (children, grandchildren, ...) whose name starts with `name`, read
// from /proc: the host's web processes sit below the sandbox's own process.
std::vector<int> descendantsNamed(int root, const std::string& name);
