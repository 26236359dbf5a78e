// One simulated input on a KWin seat, from a client of its own: the benchmark's typist on KWin.
//   px_bench_kwin_activity SOCKET
#include "KWinUserActivity.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SOCKET\n", argv[0]);
        return 2;
    }
    KWinUserActivity activity(argv[1]);
    return activity.ready() && activity.input() ? 0 : 1;
}
