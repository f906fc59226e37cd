/* Starts a program and measures how long its window titled TITLE takes to
 * become viewable, then closes that window through the window manager, as a
 * user would, and reaps the program for its peak RSS and CPU time.
 *
 *   usage: waiter TITLE PROGRAM [ARGUMENT...]
 *   prints: <ms to viewable> <peak RSS in KiB> <user+system CPU in ms> <exit status>
 *
 * Event-driven: structure and property events on the root window are selected
 * before the program starts, and every new top-level window is watched from
 * its creation, so the time is not rounded to a polling interval. */

#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <errno.h>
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

enum { MaxWindows = 4096, TimeoutMs = 20000 };

static Display *display;
static Atom netWmName, utf8String;
static Window windows[MaxWindows];
static int windowCount;

/* Windows come and go between an event and the requests about it. */
static int ignoreErrors(Display *d, XErrorEvent *e)
{
    (void)d;
    (void)e;
    return 0;
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Either name property will do: KDE programs add their own name to _NET_WM_NAME. */
static int hasTitle(Window window, const char *title)
{
    Atom type;
    int format, match = 0;
    unsigned long count, after;
    unsigned char *data = NULL;
    const int got = XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8String, &type, &format, &count,
                                       &after, &data);
    if (got == Success && data) {
        match = type == utf8String && count == strlen(title) && memcmp(data, title, count) == 0;
        XFree(data);
    }
    char *name = NULL;
    if (!match && XFetchName(display, window, &name) && name) {
        match = strcmp(name, title) == 0;
        XFree(name);
    }
    return match;
}

static Window viewableWindow(const char *title)
{
    for (int i = 0; i < windowCount; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, windows[i], &attributes) && attributes.map_state == IsViewable
            && hasTitle(windows[i], title))
            return windows[i];
    }
    return None;
}

static void watch(Window window)
{
    if (windowCount == MaxWindows)
        return;
    windows[windowCount++] = window;
    XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
}

/* Waits up to timeoutMs for the child; 1 when reaped. */
static int reap(pid_t pid, int timeoutMs, int *status, struct rusage *usage)
{
    for (double end = now() + timeoutMs; now() < end;) {
        pid_t done = wait4(pid, status, WNOHANG, usage);
        if (done == pid)
            return 1;
        if (done < 0 && errno != EINTR)
            return 0;
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, NULL);
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s TITLE PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const char *title = argv[1];
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "waiter: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    utf8String = XInternAtom(display, "UTF8_STRING", False);
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask | PropertyChangeMask);
    XSync(display, False);

    pid_t pid;
    const double start = now();
    int error = posix_spawnp(&pid, argv[2], NULL, NULL, argv + 2, environ);
    if (error) {
        fprintf(stderr, "waiter: cannot start %s: %s\n", argv[2], strerror(error));
        return 2;
    }

    Window found = None;
    double visible = 0;
    struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    int status = 0;
    struct rusage usage;
    while (found == None) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == root)
                watch(event.xcreatewindow.window);
            if (event.type == CreateNotify || event.type == MapNotify || event.type == ReparentNotify
                || event.type == PropertyNotify)
                found = viewableWindow(title);
            if (found != None) {
                visible = now() - start;
                break;
            }
        }
        if (found != None)
            break;
        if (now() - start > TimeoutMs || wait4(pid, &status, WNOHANG, &usage) == pid) {
            fprintf(stderr, "waiter: no viewable window titled \"%s\" from %s\n", title, argv[2]);
            kill(pid, SIGKILL);
            waitpid(pid, NULL, 0);
            return 1;
        }
        poll(&connection, 1, 50);
    }

    /* Close politely: ask the window manager, as a pager or the title bar does. */
    XEvent close;
    memset(&close, 0, sizeof close);
    close.xclient.type = ClientMessage;
    close.xclient.window = found;
    close.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = CurrentTime;
    close.xclient.data.l[1] = 2;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &close);
    XFlush(display);
    if (!reap(pid, TimeoutMs, &status, &usage)) {
        fprintf(stderr, "waiter: %s did not end when its window was closed\n", argv[2]);
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    }

    const double cpu = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3
        + usage.ru_stime.tv_usec / 1e3;
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    printf("%.2f %ld %.1f %d\n", visible, usage.ru_maxrss, cpu, exitStatus);
    XCloseDisplay(display);
    return 0;
}
