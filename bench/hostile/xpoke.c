// SPDX-License-Identifier: MIT
/* The measurements' eyes and a hostile client's hands, beside xdotool:
 *
 *   xpoke windows PID        one line per window of that process (by _NET_WM_PID), root's
 *                            children and their children:
 *                            "ID VIEWABLE OVERRIDE X Y WIDTH HEIGHT"
 *   xpoke focus              the window that has the keyboard focus, as a number
 *   xpoke unmap ID           unmaps another client's window
 *   xpoke destroy ID         destroys another client's window
 *   xpoke close ID           asks another client to close its window, as a click on a
 *                            window manager's close box does (WM_DELETE_WINDOW)
 *   xpoke pixel X Y          the root's pixel there, "R G B"
 *   xpoke killopen DIR PREFIX PROGRAM
 *                            watches DIR (fanotify, open permission events) and kills the
 *                            first process running PROGRAM that opens a file whose name
 *                            starts with PREFIX, before its open returns; prints
 *                            "killed PID NAME" and ends. Prints "ready" once watching.
 *                            Every other open in DIR is allowed at once.
 *
 * DISPLAY names the server for the X commands.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/fanotify.h>
#include <unistd.h>
#include <xcb/xcb.h>

static xcb_connection_t* c;
static xcb_window_t root;

static void connect_x(void)
{
    int screen = 0;
    c = xcb_connect(NULL, &screen);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "xpoke: cannot connect to %s\n", getenv("DISPLAY"));
        exit(2);
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen; i++)
        xcb_screen_next(&it);
    root = it.data->root;
}

static xcb_atom_t atom(const char* name)
{
    xcb_intern_atom_reply_t* r
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    free(r);
    return a;
}

static void visit(xcb_window_t window, xcb_atom_t pidAtom, unsigned long pid, int depth)
{
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), NULL);
    if (p && xcb_get_property_value_length(p) == 4
        && *(uint32_t*)xcb_get_property_value(p) == pid) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), NULL);
        xcb_get_window_attributes_reply_t* a
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), NULL);
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, root, 0, 0), NULL);
        if (g && a && t)
            printf("%u %d %d %d %d %d %d\n", window, a->map_state == XCB_MAP_STATE_VIEWABLE,
                a->override_redirect, t->dst_x, t->dst_y, g->width, g->height);
        free(g);
        free(a);
        free(t);
    }
    free(p);
    if (depth >= 2)
        return;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), NULL);
    if (!tree)
        return;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); i++)
        visit(children[i], pidAtom, pid, depth + 1);
    free(tree);
}

static int kill_on_open(const char* dir, const char* prefix, const char* program)
{
    char wanted[PATH_MAX];
    if (!realpath(program, wanted)) {
        perror("xpoke: realpath");
        return 2;
    }
    int fan = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (fan < 0) {
        perror("xpoke: fanotify_init");
        return 2;
    }
    if (fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, dir) != 0) {
        perror("xpoke: fanotify_mark");
        return 2;
    }
    printf("ready\n");
    fflush(stdout);
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fan, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return 2;
        }
        struct fanotify_event_metadata* m = (struct fanotify_event_metadata*)buffer;
        for (; FAN_EVENT_OK(m, n); m = FAN_EVENT_NEXT(m, n)) {
            if (m->fd < 0)
                continue;
            char link[64], path[PATH_MAX] = "", exe[PATH_MAX] = "";
            snprintf(link, sizeof link, "/proc/self/fd/%d", m->fd);
            ssize_t l = readlink(link, path, sizeof path - 1);
            if (l > 0)
                path[l] = 0;
            snprintf(link, sizeof link, "/proc/%d/exe", m->pid);
            l = readlink(link, exe, sizeof exe - 1);
            if (l > 0)
                exe[l] = 0;
            const char* base = strrchr(path, '/');
            base = base ? base + 1 : path;
            int hit = strncmp(base, prefix, strlen(prefix)) == 0 && strcmp(exe, wanted) == 0;
            if (hit)
                kill(m->pid, SIGKILL);
            struct fanotify_response r = { m->fd, hit ? FAN_DENY : FAN_ALLOW };
            if (write(fan, &r, sizeof r) < 0)
                perror("xpoke: fanotify response");
            close(m->fd);
            if (hit) {
                printf("killed %d %s\n", m->pid, base);
                return 0;
            }
        }
    }
}

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "windows") == 0) {
        connect_x();
        visit(root, atom("_NET_WM_PID"), strtoul(argv[2], NULL, 10), 0);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "focus") == 0) {
        connect_x();
        xcb_get_input_focus_reply_t* f
            = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL);
        printf("%u\n", f ? f->focus : 0);
        return 0;
    }
    if (argc >= 3 && (strcmp(argv[1], "unmap") == 0 || strcmp(argv[1], "destroy") == 0)) {
        connect_x();
        xcb_window_t w = strtoul(argv[2], NULL, 10);
        xcb_void_cookie_t k = argv[1][0] == 'u' ? xcb_unmap_window_checked(c, w)
                                                : xcb_destroy_window_checked(c, w);
        xcb_generic_error_t* e = xcb_request_check(c, k);
        if (e) {
            fprintf(stderr, "xpoke: %s %u: X error %d\n", argv[1], w, e->error_code);
            return 1;
        }
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "close") == 0) {
        connect_x();
        xcb_client_message_event_t event = { 0 };
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = strtoul(argv[2], NULL, 10);
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, (const char*)&event);
        xcb_flush(c);
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "pixel") == 0) {
        connect_x();
        xcb_get_image_reply_t* img = xcb_get_image_reply(c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, atoi(argv[2]), atoi(argv[3]), 1, 1,
                ~0u),
            NULL);
        if (!img || xcb_get_image_data_length(img) < 4)
            return 1;
        uint8_t* p = xcb_get_image_data(img);
        printf("%d %d %d\n", p[2], p[1], p[0]);
        return 0;
    }
    if (argc >= 5 && strcmp(argv[1], "killopen") == 0)
        return kill_on_open(argv[2], argv[3], argv[4]);
    fprintf(stderr, "usage: see the head of xpoke.c\n");
    return 2;
}
