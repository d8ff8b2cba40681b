/* The floor for a loopback file transfer: one process sends the file with
 * sendfile(2), the other receives it with recv(2) and write(2), both over a
 * TCP connection on 127.0.0.1.  Usage: rawcopy <source> <destination> */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

/* The parent listens before it forks, so its connect need not wait for the child to reach accept.
   The child writes what arrives until the parent closes its end; the parent then waits for the
   child, so a run covers the writing as well as the sending. */
static void die(const char *what) { perror(what); exit(1); }

static void receive(int listener, const char *path) {
    int conn = accept(listener, NULL, NULL);
    if (conn < 0) die("accept");
    int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) die(path);
    static char buf[1 << 16];
    for (;;) {
        ssize_t n = recv(conn, buf, sizeof buf, 0);
        if (n < 0) die("recv");
        if (n == 0) break;
        /* write may take less than it is given: with n = 65536 and 40000 taken, the next turn
           offers the 25536 bytes from buf + 40000. */
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(out, buf + off, (size_t)(n - off));
            if (w < 0) die("write");
            off += w;
        }
    }
    close(out);
    close(conn);
}

static void send_file(unsigned short port, const char *path) {
    int in = open(path, O_RDONLY);
    if (in < 0) die(path);
    struct stat st;
    if (fstat(in, &st) < 0) die("fstat");
    int s = socket(AF_INET, SOCK_STREAM, 0);
    /* The port comes from getsockname, already in network byte order, so it needs no htons. */
    struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = port};
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (struct sockaddr *)&a, sizeof a) < 0) die("connect");
    off_t off = 0;
    /* sendfile moves off forward itself and may send less than asked. An empty file skips the
       loop, and the close alone ends the stream. */
    while (off < st.st_size) {
        ssize_t n = sendfile(s, in, &off, (size_t)(st.st_size - off));
        if (n <= 0) die("sendfile");
    }
    close(s);
    close(in);
}

int main(int argc, char **argv) {
    if (argc != 3) { fprintf(stderr, "usage: rawcopy <source> <destination>\n"); return 2; }
    int l = socket(AF_INET, SOCK_STREAM, 0);
    /* sin_port stays 0, so the kernel picks a free port, which getsockname then writes into a. */
    struct sockaddr_in a = {.sin_family = AF_INET};
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(l, (struct sockaddr *)&a, sizeof a) < 0 || listen(l, 1) < 0 ||
        getsockname(l, (struct sockaddr *)&a, &len) < 0) die("listen");
    pid_t child = fork();
    if (child < 0) die("fork");
    if (child == 0) { receive(l, argv[2]); _exit(0); }
    close(l);
    send_file(a.sin_port, argv[1]);
    int status;
    waitpid(child, &status, 0);
    /* A child ended by a signal counts as a failure too. */
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
