/* Start-up benchmark: the time from starting a program to its first frame on the screen, and
 * its resident memory once shown, for TesteSerial beside a minimal Qt 6 window, started in
 * turns in the same X server.
 *
 *   startup_bench [--rounds N] [--settle MS] <floor program> <tool program>
 *
 * DISPLAY names the X server (bench/run startup starts an Xvfb for it). The first frame is
 * taken from the server itself: a DAMAGE object on the root window reports every drawing on the
 * screen, and the first one inside the program's window (known by its _NET_WM_PID) after the
 * window is mapped is its first frame. Mapping alone draws nothing (Qt windows have no
 * background of their own), so both programs are measured at the same moment: the server has
 * the pixels of the first paint. Resident memory (VmRSS) is read SETTLE ms after that frame.
 * Each program then gets SIGTERM; the CPU time of the whole run (every thread, from the
 * start to the end) comes from the kernel's account of the ended process, a figure the load
 * of the machine hardly moves. Exits 1 when a program never showed a window. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { LAUNCH_TIMEOUT_MS = 20000 };

struct Launch {
    double mappedMs;
    double frameMs;
    long rssKb;
    double cpuMs; /* user and system time of the whole run, every thread */
};

static Display *display;
static int damageEvent;

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* A window may be gone by the time it is asked about; that is no error here. */
static int ignoreErrors(Display *d, XErrorEvent *e) {
    (void)d;
    (void)e;
    return 0;
}

static long windowPid(Window window) {
    static Atom netWmPid = None;
    if (netWmPid == None)
        netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = NULL;
    long pid = -1;
    if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        pid = (long)*(unsigned long *)data;
    if (data)
        XFree(data);
    return pid;
}

static long residentKb(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *file = fopen(path, "r");
    if (!file)
        return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, file))
        if (sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    fclose(file);
    return kb;
}

/* Waits for the next X event until deadline (ms on the monotonic clock); 0 when none came. */
static int nextEvent(XEvent *event, double deadline) {
    while (!XPending(display)) {
        const double left = deadline - nowMs();
        if (left <= 0)
            return 0;
        struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
        if (poll(&p, 1, (int)left + 1) < 0 && errno != EINTR)
            return 0;
    }
    XNextEvent(display, event);
    return 1;
}

/* Ends the program; its CPU time (all threads, to the end) in ms. */
static double stop(pid_t pid) {
    kill(pid, SIGTERM);
    const double deadline = nowMs() + 5000;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    while (wait4(pid, NULL, WNOHANG, &usage) == 0) {
        if (nowMs() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, NULL, 0, &usage);
            break;
        }
        usleep(2000);
    }
    /* What the server still does for the closed window (repainting the root) comes now, not
     * during the next launch. */
    XSync(display, True);
    return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

static int launch(const char *program, int settleMs, struct Launch *result) {
    XSync(display, True); /* drop what came before this start */
    char *argv[] = {(char *)program, NULL};
    /* What the programs print (Qt's notes about the session) would only clutter the table. */
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const double start = nowMs();
    const int spawned = posix_spawn(&pid, program, &quiet, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        fprintf(stderr, "cannot start %s\n", program);
        return 0;
    }
    Window window = None;
    int left = 0, top = 0, width = 0, height = 0;
    result->mappedMs = result->frameMs = -1;
    const double deadline = start + LAUNCH_TIMEOUT_MS;
    XEvent event;
    while (result->frameMs < 0 && nextEvent(&event, deadline)) {
        if (event.type == MapNotify && window == None && windowPid(event.xmap.window) == pid) {
            XWindowAttributes attributes;
            Window child;
            if (!XGetWindowAttributes(display, event.xmap.window, &attributes))
                continue;
            XTranslateCoordinates(display, event.xmap.window, DefaultRootWindow(display), 0, 0,
                                  &left, &top, &child);
            width = attributes.width;
            height = attributes.height;
            window = event.xmap.window;
            result->mappedMs = nowMs() - start;
        } else if (event.type == damageEvent + XDamageNotify && window != None) {
            const XDamageNotifyEvent *damage = (const XDamageNotifyEvent *)&event;
            const XRectangle *area = &damage->area;
            if (area->x < left + width && area->x + area->width > left && area->y < top + height &&
                area->y + area->height > top)
                result->frameMs = nowMs() - start;
        }
    }
    if (result->frameMs < 0) {
        fprintf(stderr, "%s showed no window within %d s\n", program, LAUNCH_TIMEOUT_MS / 1000);
        stop(pid);
        return 0;
    }
    const double settleUntil = nowMs() + settleMs;
    while (nextEvent(&event, settleUntil)) {
    }
    result->rssKb = residentKb(pid);
    result->cpuMs = stop(pid);
    return 1;
}

static int compareDoubles(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

/* Nearest-rank percentile of n values (sorted in place). */
static double percentile(double *values, int n, double p) {
    qsort(values, (size_t)n, sizeof *values, compareDoubles);
    int rank = (int)(p * n + 0.999999);
    if (rank < 1)
        rank = 1;
    if (rank > n)
        rank = n;
    return values[rank - 1];
}

int main(int argc, char **argv) {
    int rounds = 20, settleMs = 1000, warmUp = 2;
    int arg = 1;
    for (; arg + 1 < argc && strncmp(argv[arg], "--", 2) == 0; arg += 2) {
        if (strcmp(argv[arg], "--rounds") == 0)
            rounds = atoi(argv[arg + 1]);
        else if (strcmp(argv[arg], "--settle") == 0)
            settleMs = atoi(argv[arg + 1]);
        else
            break;
    }
    if (argc - arg != 2 || rounds < 1 || settleMs < 0) {
        fprintf(stderr, "usage: %s [--rounds N] [--settle MS] <floor program> <tool program>\n",
                argv[0]);
        return 2;
    }
    const char *programs[2] = {argv[arg + 1], argv[arg]}; /* tool, floor */
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "no X server: set DISPLAY\n");
        return 2;
    }
    int damageError;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        fprintf(stderr, "the X server has no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XDamageCreate(display, root, XDamageReportRawRectangles);

    double *frame[2], *mapped[2], *rss[2], *cpu[2];
    for (int p = 0; p < 2; ++p) {
        cpu[p] = calloc((size_t)rounds, sizeof(double));
        frame[p] = calloc((size_t)rounds, sizeof(double));
        mapped[p] = calloc((size_t)rounds, sizeof(double));
        rss[p] = calloc((size_t)rounds, sizeof(double));
    }
    struct Launch one;
    for (int i = 0; i < warmUp; ++i)
        for (int p = 0; p < 2; ++p)
            if (!launch(programs[p], 0, &one))
                return 1;
    for (int round = 0; round < rounds; ++round) {
        /* Taking turns, and each program first in every other round. */
        for (int k = 0; k < 2; ++k) {
            const int p = (round + k) % 2;
            if (!launch(programs[p], settleMs, &one))
                return 1;
            frame[p][round] = one.frameMs;
            mapped[p][round] = one.mappedMs;
            rss[p][round] = (double)one.rssKb / 1024.0;
            cpu[p][round] = one.cpuMs;
        }
    }

    printf("Start-up in one X server, %d rounds taking turns (after %d warm-up rounds); "
           "memory %d ms after the first frame\n",
           rounds, warmUp, settleMs);
    printf("%-34s %12s %14s %8s\n", "", "TesteSerial", "minimal Qt 6", "ratio");
    struct {
        const char *name;
        double **values;
        double p;
    } rows[] = {
        {"first frame, median (ms)", frame, 0.5},
        {"first frame, fastest (ms)", frame, 0.0},
        {"first frame, 90th percentile (ms)", frame, 0.9},
        {"window mapped, median (ms)", mapped, 0.5},
        {"CPU time of a run, median (ms)", cpu, 0.5},
        {"resident memory, median (MiB)", rss, 0.5},
    };
    for (size_t r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
        const double tool = percentile(rows[r].values[0], rounds, rows[r].p);
        const double floor = percentile(rows[r].values[1], rounds, rows[r].p);
        printf("%-34s %12.1f %14.1f %8.2f\n", rows[r].name, tool, floor, tool / floor);
    }
    printf("(ratio: TesteSerial / minimal window; lower is better)\n");
    XCloseDisplay(display);
    return 0;
}
