/* The yardstick for the tool's own cost: the least a program can do for
 * one whole successful run against the simulator, in C, linked statically.
 * It makes the tool's connects, sends, pauses and reads for the 11
 * requests of a run with a reboot, writes a line for each request and
 * each reply, and starts the configuration manager with posix_spawn and
 * waits for it, as the tool does; it judges nothing.
 *   quennwick_c_yardstick ADDRESS MANAGER
 * The address is a dotted IPv4 address: a static glibc program cannot use
 * getaddrinfo's name lookup. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static const char *const kPreparation[] = {
    "%R1Q,30169:0,8,1\n\r", "%R1Q,30169:1,8,1\n\r", "%R1Q,30173:1,1\n\r",
    "%R1Q,30166:1,1\n\r", "%R1Q,30164:0,1\n\r"};
static const char *const kRestore[] = {
    "%R1Q,30165:0,23\n\r",   "%R1Q,30165:1,23\n\r", "%R1Q,30173:1,0\n\r",
    "%R1Q,30169:0,10,1\n\r", "%R1Q,30169:1,10,1\n\r", "%R1Q,112:2\n\r"};

static void PauseMs(long ms) {
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0) {
  }
}

static void Line(const char *prefix, const char *text) {
  char line[600];
  const int length = snprintf(line, sizeof line, "%s%s\n", prefix, text);
  if (write(STDOUT_FILENO, line, (size_t)length) < 0) {
    return;
  }
}

static int Connect(const char *address) {
  struct sockaddr_in device;
  memset(&device, 0, sizeof device);
  device.sin_family = AF_INET;
  device.sin_port = htons(61969);
  if (inet_pton(AF_INET, address, &device.sin_addr) != 1) {
    return -1;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd >= 0 &&
      connect(fd, (const struct sockaddr *)&device, sizeof device) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

static void Exchange(int fd, const char *request) {
  char reply[500];
  int total = 0;
  Line(">>> ", request);
  if (send(fd, request, strlen(request), MSG_NOSIGNAL) < 0) {
    return;
  }
  for (;;) {
    PauseMs(1000);
    const ssize_t count =
        recv(fd, reply + total, sizeof reply - 1 - (size_t)total, 0);
    if (count <= 0) {
      break;
    }
    total += (int)count;
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0 || waiting == 0 || total >= 499) {
      break;
    }
  }
  reply[total] = '\0';
  Line("<<< ", reply);
  PauseMs(1);
}

static int Run(const char *address, const char *const *requests, int count) {
  const int fd = Connect(address);
  if (fd < 0) {
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    Line("", "step");
    Exchange(fd, requests[i]);
  }
  close(fd);
  return 0;
}

int main(int argc, char *argv[]) {
  if (argc != 3) {
    return 2;
  }
  if (Run(argv[1], kPreparation, 5) != 0) {
    return 1;
  }
  Line("", "Starting configuration manager...\n");
  char *const managerArgv[] = {argv[2], NULL};
  pid_t manager = -1;
  int status = 0;
  if (posix_spawn(&manager, argv[2], NULL, NULL, managerArgv, environ) != 0 ||
      waitpid(manager, &status, 0) != manager) {
    return 1;
  }
  return Run(argv[1], kRestore, 6) == 0 && status == 0 ? 0 : 1;
}
