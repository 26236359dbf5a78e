// Stands in for the host in the relaunch tests: learns its path at start as the host's main does
// (unless told "late"), says "ready", waits for a line on standard input while the test replaces
// its executable file, then relaunches as the host does. Exits 0 when the new process started.
#include "app/Bundle.h"
#include "app/Relaunch.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    bool late = argc > 1 && !std::strcmp(argv[1], "late");
    if (!late)
        Bundle::executablePath();
    std::puts("ready");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 2;
    return Relaunch::start(Bundle::executablePath(), 0.0f) ? 0 : 1;
}
