// Child program for the process tests.
//   fds <out>   writes the numbers of its open descriptors >= 3, one a line
//   sleep       sleeps for a minute
//   exit <n>    exits with code n
//   std <out>   writes where descriptors 0-2 lead, then "group" when it
//               leads a process group of its own
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc >= 3 && !strcmp(argv[1], "fds")) {
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 2;
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      int fd = atoi(entry->d_name);
      if (fd >= 3 && fd != own) fds.push_back(fd);
    }
    closedir(dir);
    FILE* out = fopen(argv[2], "w");
    if (!out) return 3;
    for (int fd : fds) fprintf(out, "%d\n", fd);
    fclose(out);
    return 0;
  }
  if (argc >= 3 && !strcmp(argv[1], "std")) {
    FILE* out = fopen(argv[2], "w");
    if (!out) return 3;
    for (int fd = 0; fd <= 2; ++fd) {
      char link[64], target[256] = {};
      snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      if (readlink(link, target, sizeof target - 1) < 0) strcpy(target, "closed");
      fprintf(out, "%s\n", target);
    }
    if (getpgrp() == getpid()) fprintf(out, "group\n");
    fclose(out);
    return 0;
  }
  if (argc >= 2 && !strcmp(argv[1], "sleep")) {
    sleep(60);
    return 0;
  }
  if (argc >= 3 && !strcmp(argv[1], "exit")) return atoi(argv[2]);
  return 1;
}
