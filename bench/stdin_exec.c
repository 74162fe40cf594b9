/* Runs a program with its standard input read from a file, by exec, so the measured
 * process is the program itself (hyperfine here has no option to feed standard input). */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: stdin_exec FILE PROGRAM [ARG...]\n");
        return 64;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0 || dup2(fd, 0) < 0) {
        perror(argv[1]);
        return 66;
    }
    close(fd);
    execv(argv[2], argv + 2);
    perror(argv[2]);
    return 127;
}
