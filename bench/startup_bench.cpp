// SPDX-License-Identifier: MIT
// Start-up as another X client sees it: from the exec of a program until its windows are
// mapped and drawn and the screen has stopped changing. Several programs, possibly on
// several X servers, take turns, so that whatever else the machine does falls on all of
// them alike; each round starts one program further along the list (ABC BCA CAB...), so
// that no program always follows the same one on its server. What a client leaves behind
// in the server (freed memory above all, which the server's allocator may hand to the next
// client's new pixmaps warm, or not) then falls on every program alike too.
//
//   startup_bench [--rounds N] [--warmup N] [--quiet MS] [--timeout MS]
//                 [--trace] [--expose] [--idle MS] [--xshot PATH --shots DIR] --run
//                 'LABEL|DISPLAY|WINDOWS|COMMAND ARGS...' ...
//
// Each --run names one program: a label for the report, the X display it runs on, how many
// top-level windows it maps at least, and its command line (split at spaces, run without a
// shell, with this process's environment and DISPLAY set to the one given). Words of the
// form NAME=VALUE before the command set variables for that program alone. Every program
// finds its exec's time on CLOCK_MONOTONIC, in nanoseconds, in STARTUP_TRACE_T0, for the
// timeline that startup_trace.so writes when preloaded.
//
// The screen is watched through the X DAMAGE extension on the root window, which reports
// every drawing done on the screen, the inside of every window included, and through the
// root's substructure events, which report every window mapped on it. A round of one
// program starts on a still screen and ends once it has mapped its windows, drawn after the
// last of them, and then drawn nothing for the quiet time; its start-up is the moment of
// its last drawing minus the moment of its exec. Its peak resident memory is read from
// /proc just before it is ended (by SIGTERM, its pid alone), and its processor time from
// its resource usage once it has gone. The X server's page faults over the same span are
// noted beside them (its pid is the peer of the connection; local servers only): a new
// pixmap that the server makes of fresh pages costs it one fault for every 4 KiB, which on
// a screen of 3200x1200 is several milliseconds.
//
// --expose, once a program is up, covers the whole screen with a window of the bench's own
// and takes it away again at once, and measures how long the screen takes to be whole again
// and how much processor time the program spent meanwhile (all its threads, from
// /proc/PID/task/*/schedstat): a window the server repaints from its background costs its
// client nothing.
//
// --idle, once a program is up and before anything else is measured, reads its processor
// time (all its threads) over MS milliseconds of a still screen: a program that waits for
// events spends none.
//
// --trace writes every mapping and drawing seen, with its time since the exec, to standard
// error. Each round's figures go to standard output as "ROUND ..." lines, the summary of each
// program as "RESULT ..." lines of key=value pairs, for bench/run to read.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& message)
{
    fprintf(stderr, "startup_bench: %s\n", message.c_str());
    exit(2);
}

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// One X server under watch.
struct Screen {
    std::string name;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    int width = 0;
    int height = 0;
    uint8_t damageEvent = 0;
    pid_t serverPid = 0; // 0 when the server is not on this machine
};

// With --trace, every event goes to standard error, timed from this moment.
bool sTrace = false;
Clock::time_point sTraceStart;

// What one X server showed since the last call to Reset.
struct Activity {
    Clock::time_point lastDamage;
    Clock::time_point firstDamage;
    Clock::time_point firstMap;
    Clock::time_point lastMap;
    int damages = 0;
    int maps = 0;
    int64_t damagedPixels = 0;

    void Reset() { *this = Activity(); }
};

Screen open_screen(const std::string& name)
{
    Screen screen;
    screen.name = name;
    int number = 0;
    screen.connection = xcb_connect(name.c_str(), &number);
    if (xcb_connection_has_error(screen.connection))
        die("cannot open display " + name);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(screen.connection));
    for (int i = 0; it.rem && i < number; i++)
        xcb_screen_next(&it);
    if (!it.rem)
        die("display " + name + " has no screen " + std::to_string(number));
    screen.root = it.data->root;
    screen.width = it.data->width_in_pixels;
    screen.height = it.data->height_in_pixels;

    const xcb_query_extension_reply_t* damage
        = xcb_get_extension_data(screen.connection, &xcb_damage_id);
    if (!damage || !damage->present)
        die("display " + name + " has no DAMAGE extension");
    screen.damageEvent = damage->first_event;
    // The server at the other end of a local socket, whose page faults each round notes.
    ucred peer = {};
    socklen_t length = sizeof peer;
    if (getsockopt(
            xcb_get_file_descriptor(screen.connection), SOL_SOCKET, SO_PEERCRED, &peer, &length)
            == 0
        && peer.pid > 0)
        screen.serverPid = peer.pid;
    // The extension answers nothing before its version has been asked.
    free(xcb_damage_query_version_reply(
        screen.connection, xcb_damage_query_version(screen.connection, 1, 1), nullptr));
    // Raw rectangles: one event for every drawing, with nothing to acknowledge, so that
    // the time of the last one is the time the screen last changed.
    xcb_damage_create(screen.connection, xcb_generate_id(screen.connection), screen.root,
        XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    uint32_t events[] = { XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY };
    xcb_generic_error_t* error = xcb_request_check(screen.connection,
        xcb_change_window_attributes_checked(
            screen.connection, screen.root, XCB_CW_EVENT_MASK, events));
    if (error)
        die("cannot watch the root window of " + name);
    return screen;
}

// Takes every event that has arrived from `screen` and notes it in `activity`.
void drain(Screen& screen, Activity& activity)
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(screen.connection)) {
        Clock::time_point now = Clock::now();
        uint8_t type = event->response_type & 0x7f;
        if (type == screen.damageEvent + XCB_DAMAGE_NOTIFY) {
            auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            if (activity.damages == 0)
                activity.firstDamage = now;
            activity.lastDamage = now;
            activity.damages++;
            activity.damagedPixels += int64_t(damage->area.width) * damage->area.height;
            if (sTrace) {
                fprintf(stderr, "%9.2f ms  %s  drawing %dx%d at (%d,%d) on 0x%x\n",
                    milliseconds(now - sTraceStart), screen.name.c_str(), damage->area.width,
                    damage->area.height, damage->area.x, damage->area.y, damage->drawable);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (map->event == screen.root) {
                if (activity.maps == 0)
                    activity.firstMap = now;
                activity.lastMap = now;
                activity.maps++;
                if (sTrace) {
                    fprintf(stderr, "%9.2f ms  %s  map of 0x%x\n", milliseconds(now - sTraceStart),
                        screen.name.c_str(), map->window);
                }
            }
        }
        free(event);
    }
    if (xcb_connection_has_error(screen.connection))
        die("lost the connection to display " + screen.name);
}

// Waits up to `limit` for an event from `screen`.
void wait_for_events(Screen& screen, Clock::duration limit)
{
    int timeout = int(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(limit).count() + 1));
    pollfd fd = { xcb_get_file_descriptor(screen.connection), POLLIN, 0 };
    poll(&fd, 1, timeout);
}

// Waits until `screen` has shown no drawing for `quiet`, at most `limit`; false if it
// never came to rest.
bool wait_still(Screen& screen, Clock::duration quiet, Clock::duration limit)
{
    Clock::time_point start = Clock::now();
    Activity activity;
    Clock::time_point calm = start;
    for (;;) {
        drain(screen, activity);
        if (activity.damages > 0) {
            calm = activity.lastDamage;
            activity.Reset();
        }
        Clock::time_point now = Clock::now();
        if (now - calm >= quiet)
            return true;
        if (now - start >= limit)
            return false;
        wait_for_events(screen, quiet - (now - calm));
    }
}

struct Program {
    std::string label;
    std::string display;
    int windows = 1;
    std::vector<std::string> environment;
    std::vector<std::string> command;
};

Program parse_program(const std::string& spec)
{
    std::vector<std::string> parts;
    std::stringstream stream(spec);
    std::string part;
    while (std::getline(stream, part, '|'))
        parts.push_back(part);
    if (parts.size() != 4)
        die("--run wants LABEL|DISPLAY|WINDOWS|COMMAND, not '" + spec + "'");
    Program program;
    program.label = parts[0];
    program.display = parts[1];
    program.windows = atoi(parts[2].c_str());
    std::stringstream words(parts[3]);
    std::string word;
    while (words >> word) {
        if (program.command.empty() && word.find('=') != std::string::npos && word[0] != '/')
            program.environment.push_back(word);
        else
            program.command.push_back(word);
    }
    if (program.label.empty() || program.display.empty() || program.command.empty())
        die("--run '" + spec + "' lacks a label, a display or a command");
    return program;
}

struct Round {
    bool ok = false;
    std::string failure;
    double startup = 0; // exec to the last drawing, ms
    double firstMap = 0; // exec to the first window mapped, ms
    double firstDamage = 0; // exec to the first drawing, ms
    double cpu = 0; // user and system time of the process, ms
    long peakKiB = 0; // VmHWM just before the end
    long rssKiB = 0; // VmRSS then
    long maxRssKiB = 0; // ru_maxrss after the end
    int damages = 0;
    int maps = 0;
    int64_t damagedPixels = 0;
    double exposeMs = -1; // the cover's map and destruction to the last drawing after them
    double exposeCpuMs = -1; // the program's processor time meanwhile
    double idleCpuMs = -1; // the program's processor time over --idle, the screen still
    long serverFaults = -1; // the X server's page faults from the exec to the end of start-up
};

// The page faults (minor and major) of a process so far, -1 when they cannot be read.
long page_faults(pid_t pid)
{
    if (pid <= 0)
        return -1;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command's name, in parentheses, may hold spaces: the fields are counted after it.
    size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 2 > stat.size())
        return -1;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long minor = -1, major = -1;
    // After the name: state (3), ppid, pgrp, session, tty, tpgid, flags, minflt (10),
    // cminflt, majflt (12).
    for (int number = 3; number <= 12 && fields >> field; number++) {
        if (number == 10)
            minor = atol(field.c_str());
        else if (number == 12)
            major = atol(field.c_str());
    }
    return minor < 0 || major < 0 ? -1 : minor + major;
}

// The processor time of every thread of a process so far, in ms (-1 when it is gone).
double process_cpu_ms(pid_t pid)
{
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, int (*)(DIR*)> list(opendir(tasks.c_str()), closedir);
    if (!list)
        return -1;
    double total = 0;
    bool any = false;
    while (dirent* entry = readdir(list.get())) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        long long ns = 0;
        if (stat >> ns) {
            total += double(ns) / 1e6;
            any = true;
        }
    }
    return any ? total : -1;
}

// The VmHWM and VmRSS lines of /proc/PID/status, in KiB.
void read_memory(pid_t pid, long* peak, long* resident)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            *peak = atol(line.c_str() + 6);
        else if (line.rfind("VmRSS:", 0) == 0)
            *resident = atol(line.c_str() + 6);
    }
}

pid_t spawn(const Program& program, Clock::time_point start)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; variable++) {
        if (strncmp(*variable, "DISPLAY=", 8) != 0)
            environment.push_back(*variable);
    }
    environment.push_back("DISPLAY=" + program.display);
    environment.insert(environment.end(), program.environment.begin(), program.environment.end());
    // steady_clock is CLOCK_MONOTONIC on Linux.
    environment.push_back("STARTUP_TRACE_T0="
        + std::to_string(
            std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch())
                .count()));
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    std::vector<std::string> words(program.command);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Its output would only interleave with the report.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        die("cannot run " + program.command[0] + ": " + strerror(error));
    return pid;
}

void take_screenshot(const std::string& xshot, const std::string& display, const std::string& path)
{
    std::vector<std::string> words = { xshot, "save", path };
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string variable = "DISPLAY=" + display;
    std::vector<char*> envp = { variable.data(), nullptr };
    pid_t pid = 0;
    if (posix_spawn(&pid, xshot.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0)
        waitpid(pid, nullptr, 0);
}

struct Options {
    int rounds = 15;
    int warmup = 1;
    Clock::duration quiet = std::chrono::milliseconds(300);
    Clock::duration timeout = std::chrono::milliseconds(10000);
    std::string xshot;
    std::string shots;
    bool expose = false;
    int idleMs = 0;
    std::vector<Program> programs;
};

// Covers the screen with a window of the bench's own and takes it away again: how long
// until the screen is still again, and the program's processor time meanwhile.
void measure_expose(Screen& screen, pid_t pid, const Options& options, Round* round)
{
    xcb_connection_t* c = screen.connection;
    xcb_window_t cover = xcb_generate_id(c);
    uint32_t values[] = { 0x808080, 1 };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen.root, 0, 0, uint16_t(screen.width),
        uint16_t(screen.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // The cover goes again in the same flush that maps it: a program that keeps its windows
    // in front of other clients' (as ours does while its screen cover is up) would otherwise
    // raise them over it, and its going would expose nothing.
    double before = process_cpu_ms(pid);
    Activity activity;
    Clock::time_point start = Clock::now();
    xcb_map_window(c, cover);
    xcb_destroy_window(c, cover);
    xcb_flush(c);
    for (;;) {
        drain(screen, activity);
        Clock::time_point now = Clock::now();
        if (activity.damages > 0 && now - activity.lastDamage >= options.quiet)
            break;
        if (now - start >= std::chrono::seconds(5))
            return;
        wait_for_events(screen, std::chrono::milliseconds(20));
    }
    double after = process_cpu_ms(pid);
    round->exposeMs = milliseconds(activity.lastDamage - start);
    if (before >= 0 && after >= 0)
        round->exposeCpuMs = after - before;
}

Round run_once(const Program& program, Screen& screen, const Options& options, bool screenshot)
{
    Round round;
    if (!wait_still(screen, options.quiet, std::chrono::seconds(10))) {
        round.failure = "the screen did not come to rest before the start";
        return round;
    }
    Activity activity;
    drain(screen, activity);
    activity.Reset();

    long faultsBefore = page_faults(screen.serverPid);
    Clock::time_point start = Clock::now();
    if (sTrace) {
        sTraceStart = start;
        fprintf(stderr, "     0.00 ms  %s  exec of %s\n", program.display.c_str(),
            program.label.c_str());
    }
    pid_t pid = spawn(program, start);
    bool exited = false;
    int status = 0;
    for (;;) {
        drain(screen, activity);
        Clock::time_point now = Clock::now();
        bool mapped = activity.maps >= program.windows;
        bool drawnSince = activity.damages > 0 && activity.lastDamage >= activity.lastMap;
        if (mapped && drawnSince && now - activity.lastDamage >= options.quiet)
            break;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            round.failure = "the program ended by itself";
            break;
        }
        if (now - start >= options.timeout) {
            round.failure = "no still, drawn screen within the time-out ("
                + std::to_string(activity.maps) + " windows mapped, "
                + std::to_string(activity.damages) + " drawings)";
            break;
        }
        // Short waits while nothing has been mapped yet, since then only the process's
        // own end is looked for between events.
        Clock::duration wait = options.quiet;
        if (mapped && drawnSince)
            wait = options.quiet - (now - activity.lastDamage);
        wait_for_events(screen, std::min<Clock::duration>(wait, std::chrono::milliseconds(50)));
    }
    long faultsAfter = page_faults(screen.serverPid);
    if (faultsBefore >= 0 && faultsAfter >= 0)
        round.serverFaults = faultsAfter - faultsBefore;

    if (!exited) {
        if (options.idleMs > 0 && round.failure.empty()) {
            double before = process_cpu_ms(pid);
            usleep(useconds_t(options.idleMs) * 1000);
            double after = process_cpu_ms(pid);
            if (before >= 0 && after >= 0)
                round.idleCpuMs = after - before;
        }
        read_memory(pid, &round.peakKiB, &round.rssKiB);
        if (options.expose && round.failure.empty())
            measure_expose(screen, pid, options, &round);
        if (screenshot && !options.xshot.empty() && !options.shots.empty())
            take_screenshot(
                options.xshot, program.display, options.shots + "/" + program.label + ".png");
        kill(pid, SIGTERM);
    }
    rusage usage = {};
    if (exited) {
        // Its usage is gone with the zombie reaped above; the round has failed anyway.
    } else {
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    }
    round.cpu = milliseconds(std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec));
    round.maxRssKiB = usage.ru_maxrss;
    round.damages = activity.damages;
    round.maps = activity.maps;
    round.damagedPixels = activity.damagedPixels;
    if (round.failure.empty()) {
        round.ok = true;
        round.startup = milliseconds(activity.lastDamage - start);
        round.firstMap = milliseconds(activity.firstMap - start);
        round.firstDamage = milliseconds(activity.firstDamage - start);
    }
    return round;
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    double position = q * double(values.size() - 1);
    size_t below = size_t(position);
    size_t above = std::min(below + 1, values.size() - 1);
    double fraction = position - double(below);
    return values[below] * (1 - fraction) + values[above] * fraction;
}

Options parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                die(option + " needs a value");
            return argv[++i];
        };
        if (option == "--rounds")
            options.rounds = std::max(1, atoi(value().c_str()));
        else if (option == "--warmup")
            options.warmup = std::max(0, atoi(value().c_str()));
        else if (option == "--quiet")
            options.quiet = std::chrono::milliseconds(std::max(10, atoi(value().c_str())));
        else if (option == "--timeout")
            options.timeout = std::chrono::milliseconds(std::max(100, atoi(value().c_str())));
        else if (option == "--trace")
            sTrace = true;
        else if (option == "--expose")
            options.expose = true;
        else if (option == "--idle")
            options.idleMs = std::max(0, atoi(value().c_str()));
        else if (option == "--xshot")
            options.xshot = value();
        else if (option == "--shots")
            options.shots = value();
        else if (option == "--run")
            options.programs.push_back(parse_program(value()));
        else
            die("unknown option " + option
                + " (see the head of bench/startup_bench.cpp for the usage)");
    }
    if (options.programs.empty())
        die("no program given (--run 'LABEL|DISPLAY|WINDOWS|COMMAND ARGS...')");
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    Options options = parse_options(argc, argv);
    std::map<std::string, std::unique_ptr<Screen>> screens;
    for (const Program& program : options.programs) {
        if (!screens.count(program.display))
            screens[program.display] = std::make_unique<Screen>(open_screen(program.display));
    }
    for (auto& [name, screen] : screens) {
        printf(
            "SCREEN display=%s width=%d height=%d\n", name.c_str(), screen->width, screen->height);
    }

    std::vector<std::vector<Round>> rounds(options.programs.size());
    int total = options.warmup + options.rounds;
    for (int r = 0; r < total; r++) {
        bool counted = r >= options.warmup;
        size_t count = options.programs.size();
        for (size_t turn = 0; turn < count; turn++) {
            size_t p = (size_t(r) + turn) % count;
            const Program& program = options.programs[p];
            Round round = run_once(program, *screens[program.display], options, r == total - 1);
            if (round.ok) {
                printf("ROUND label=%s round=%d counted=%d startup_ms=%.2f first_map_ms=%.2f "
                       "first_draw_ms=%.2f cpu_ms=%.1f peak_kib=%ld rss_kib=%ld maxrss_kib=%ld "
                       "maps=%d drawings=%d drawn_pixels=%lld expose_ms=%.2f "
                       "expose_cpu_ms=%.3f idle_cpu_ms=%.3f server_faults=%ld\n",
                    program.label.c_str(), r, counted ? 1 : 0, round.startup, round.firstMap,
                    round.firstDamage, round.cpu, round.peakKiB, round.rssKiB, round.maxRssKiB,
                    round.maps, round.damages, static_cast<long long>(round.damagedPixels),
                    round.exposeMs, round.exposeCpuMs, round.idleCpuMs, round.serverFaults);
            } else {
                printf("ROUND label=%s round=%d counted=%d failed=\"%s\"\n", program.label.c_str(),
                    r, counted ? 1 : 0, round.failure.c_str());
            }
            fflush(stdout);
            if (counted)
                rounds[p].push_back(round);
        }
    }

    int failures = 0;
    for (size_t p = 0; p < options.programs.size(); p++) {
        const Program& program = options.programs[p];
        std::vector<double> startup, firstMap, firstDamage, cpu, peak, maxRss, expose, exposeCpu,
            idleCpu, serverFaults;
        for (const Round& round : rounds[p]) {
            if (!round.ok) {
                failures++;
                continue;
            }
            startup.push_back(round.startup);
            firstMap.push_back(round.firstMap);
            firstDamage.push_back(round.firstDamage);
            cpu.push_back(round.cpu);
            peak.push_back(double(round.peakKiB));
            maxRss.push_back(double(round.maxRssKiB));
            if (round.exposeMs >= 0)
                expose.push_back(round.exposeMs);
            if (round.exposeCpuMs >= 0)
                exposeCpu.push_back(round.exposeCpuMs);
            if (round.idleCpuMs >= 0)
                idleCpu.push_back(round.idleCpuMs);
            if (round.serverFaults >= 0)
                serverFaults.push_back(double(round.serverFaults));
        }
        const Screen& screen = *screens[program.display];
        printf("RESULT label=%s display=%s width=%d height=%d rounds=%zu failed=%zu "
               "startup_median_ms=%.2f startup_min_ms=%.2f startup_p25_ms=%.2f "
               "startup_p75_ms=%.2f startup_max_ms=%.2f first_map_median_ms=%.2f "
               "first_draw_median_ms=%.2f cpu_median_ms=%.1f peak_median_kib=%.0f "
               "peak_max_kib=%.0f maxrss_median_kib=%.0f expose_median_ms=%.2f "
               "expose_cpu_median_ms=%.3f expose_cpu_max_ms=%.3f idle_cpu_max_ms=%.3f "
               "server_faults_median=%.0f server_faults_max=%.0f\n",
            program.label.c_str(), program.display.c_str(), screen.width, screen.height,
            startup.size(), rounds[p].size() - startup.size(), quantile(startup, 0.5),
            quantile(startup, 0), quantile(startup, 0.25), quantile(startup, 0.75),
            quantile(startup, 1), quantile(firstMap, 0.5), quantile(firstDamage, 0.5),
            quantile(cpu, 0.5), quantile(peak, 0.5), quantile(peak, 1), quantile(maxRss, 0.5),
            expose.empty() ? -1 : quantile(expose, 0.5),
            exposeCpu.empty() ? -1 : quantile(exposeCpu, 0.5),
            exposeCpu.empty() ? -1 : quantile(exposeCpu, 1),
            idleCpu.empty() ? -1 : quantile(idleCpu, 1),
            serverFaults.empty() ? -1 : quantile(serverFaults, 0.5),
            serverFaults.empty() ? -1 : quantile(serverFaults, 1));
    }
    for (auto& [name, screen] : screens)
        xcb_disconnect(screen->connection);
    return failures ? 1 : 0;
}
