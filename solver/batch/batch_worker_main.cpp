// The batch worker program that the library starts, detached, when jobs are
// queued in a local folder that no worker serves:
//   vazerevar140-worker --folder PATH --idle SECONDS
// It solves the folder's jobs and exits after SECONDS without work.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include "ztr.h"

int main(int argc, char **argv) {
    std::string folder;
    int idle = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
        else if (std::strcmp(argv[i], "--idle") == 0) idle = std::atoi(argv[i + 1]);
    }
    if (folder.empty()) return 2;
    // Nothing of the starting process stays open here but 0 to 2, and no
    // signal of its stays blocked.
    if (DIR *d = opendir("/proc/self/fd")) {
        int own = dirfd(d);
        while (dirent *e = readdir(d)) {
            int fd = std::atoi(e->d_name);
            if (e->d_name[0] != '.' && fd > 2 && fd != own) close(fd);
        }
        closedir(d);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return ZTRrunbatchworker(nullptr, folder.c_str(), 1, idle) == 0 ? 0 : 1;
}
