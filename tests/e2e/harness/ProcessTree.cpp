/*
 * Takes one snapshot of all processes from /proc, then climbs from each matching name through its
 * parents to see whether it meets the root.
 */
#include "ProcessTree.h"

#include "Waiting.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>

std::vector<int> descendantsNamed(int root, const std::string& name)
{
    std::map<int, int> parents;
    std::map<int, std::string> names;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            int pid = atoi(entry->d_name);
            if (pid <= 0)
                continue;
            std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
            // The name may itself contain parentheses, so the last one ends it; the state and the
            // parent's id follow.
            size_t close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            int parent = 0;
            sscanf(stat.c_str() + close + 2, "%*c %d", &parent);
            parents[pid] = parent;
            names[pid] = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
        }
        closedir(proc);
    }
    std::vector<int> found;
    for (auto& [pid, processName] : names) {
        if (processName.rfind(name, 0))
            continue;
        // Starting at the parent leaves the root itself out. An unknown parent reads as 0, which
        // ends the climb.
        for (int cursor = parents[pid]; cursor > 1; cursor = parents[cursor]) {
            if (cursor == root) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}
