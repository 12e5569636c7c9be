#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The dialog on the accessibility bus, driven the way a screen reader drives it.

Runs the real executable on a desktop of its own (Xvfb with openbox, or a headless sway)
inside a D-Bus session of its own with the accessibility bus launched, every command the
program can start replaced by a recording stand-in (a folder first on PATH, and a private
/boot in a mount namespace of the program's own). An AT-SPI client (pyatspi) finds the
program by its process id, reads the tree, follows the focus, picks a choice and presses
the buttons through their actions.

usage: bus_test.py PROGRAM BOOT_WRAPPER BRIDGE_MODULE DESK SCENARIO [INPUT_DEVICES]
  DESK      x11 | sway (INPUT_DEVICES: the helper that gives the headless sway a keyboard)
  SCENARIO  cancel   the tree, the focus on Tab, a pick through Selection, Cancel's action
            ok       a pick through Selection, OK's action: the stand-in runs once, stored
            off      the bus says off: not on the bus, no bridge loaded; then turned on
                     while the dialog is open: found, and Cancel ends it
            alert    OK with a command that fails: the alert read (role, text, button), its
                     button pressed through its action, the dialog usable again
            late     no accessibility bus at start; one launched and turned on while the
                     dialog is open: found, and Cancel ends it
            orca     Orca as the client: its debug log shows the dialog, the combo box with
                     the marked choice, and each button as Tab reaches it

Exits 77 (a skip) when the machine lacks what the scenario needs.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
MARKER = "CALVENTIDE_A11Y_SESSION"
TITLE = "Shut Down BeOS"
INSTRUCTION = "What do you want the computer to do?"
CHOICES = [
    ("Shut down", "Shuts down BeOS so that you can safely turn off power."),
    ("Restart", "Shuts down BeOS and starts BeOS again."),
    ("Lock Workstation", "Locks this BeOS Workstation."),
    ("Stand by", "Maintains your session on low power with data still in memory"),
    ("Screen Saver", "Starts your current screen saver."),
]
SETTINGS_LEAF = "Calventide.BeOS_settings"
# How long any one fact may take to come true before the test gives up on it.
PATIENCE = 30.0


def skip(why):
    print(f"SKIP: {why}", flush=True)
    sys.exit(SKIP)


def fail(why):
    print(f"FAIL: {why}", flush=True)
    if os.environ.get("CALVENTIDE_A11Y_DEBUG") and desk == "x11":
        print(run(["xdotool", "getactivewindow", "getwindowname"], env=environment).stdout)
        for entry in os.listdir(root):
            if os.path.exists(os.path.join(root, entry, "stderr")):
                print(open(os.path.join(root, entry, "stderr")).read())
    sys.exit(1)


def check(condition, what):
    if not condition:
        fail(what)
    print(f"ok: {what}", flush=True)


program, wrapper, bridge, desk, scenario = sys.argv[1:6]
input_devices = sys.argv[6] if len(sys.argv) > 6 else ""

for tool in ["dbus-run-session", "gdbus", "unshare"]:
    if not shutil.which(tool):
        skip(f"{tool} is not installed")
if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
    skip("at-spi2-core (at-spi-bus-launcher) is not installed")
needs = {"x11": ["Xvfb", "openbox", "xdotool"], "sway": ["sway", "swaymsg", "wtype", "grim"]}[desk]
if scenario == "orca":
    needs.append("orca")
for tool in needs:
    if not shutil.which(tool):
        skip(f"{tool} is not installed")
try:
    import gi  # noqa: F401
    import pyatspi  # noqa: F401
except ImportError:
    skip("python3-pyatspi is not installed")
if os.geteuid() != 0:
    skip("a private /boot needs root (a mount namespace)")
if desk == "sway" and not os.path.exists(input_devices):
    skip("the Wayland tests' input devices helper was not built")
if not os.path.exists(bridge):
    skip("the program was built without its accessibility bridge (no atk-bridge-2.0)")

# A session bus of the test's own.
if os.environ.get(MARKER) != "1":
    os.environ[MARKER] = "1"
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv)

from gi.repository import GLib  # noqa: E402

children = []
root = tempfile.mkdtemp(prefix="calventide-a11y.")


def spawn(argv, **kwargs):
    process = subprocess.Popen(argv, **kwargs)
    children.append(process)
    return process


at_exit = []


def cleanup():
    for work in at_exit:
        work()
    # Only the processes this test started, by their own handles.
    for process in reversed(children):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    if not os.environ.get("CALVENTIDE_A11Y_KEEP"):
        shutil.rmtree(root, ignore_errors=True)
    else:
        print("kept", root)


def until(predicate, what, patience=PATIENCE):
    """Runs the client's main context until `predicate` holds; fails after `patience`."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + patience
    wake = GLib.timeout_add(20, lambda: True)
    try:
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                fail(f"timed out waiting for {what() if callable(what) else what}")
            context.iteration(True)
    finally:
        GLib.source_remove(wake)


def run(argv, **kwargs):
    return subprocess.run(argv, check=False, capture_output=True, text=True, **kwargs)


# The desktop.
environment = dict(os.environ)
for name in ["DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "GTK_MODULES", "GNOME_ACCESSIBILITY",
             "NO_AT_BRIDGE"]:
    environment.pop(name, None)
runtime = os.path.join(root, "runtime")
os.mkdir(runtime, 0o700)
environment["XDG_RUNTIME_DIR"] = runtime
if desk == "x11":
    read, write = os.pipe()
    spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
           "-noreset"],
          pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            fail("Xvfb did not start")
        number += chunk
    os.close(read)
    environment["DISPLAY"] = ":" + number.decode().strip()
    spawn(["openbox", "--sm-disable"], env=environment, stdout=subprocess.DEVNULL,
          stderr=subprocess.DEVNULL)
    until(lambda: run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=environment)
          .stdout.find("window id") >= 0 if shutil.which("xprop") else True,
          "openbox to manage the screen")
else:
    config = os.path.join(root, "sway.config")
    with open(config, "w") as f:
        f.write("output HEADLESS-1 mode 1280x800\n")
        f.write("xwayland disable\n")
    sway_env = dict(environment, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                    WLR_RENDERER="pixman", HOME=runtime)
    # sway will not run as root: it runs as the Wayland tests' system user.
    user = "calventide-wayland"
    run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", user])
    import pwd
    try:
        entry = pwd.getpwnam(user)
    except KeyError:
        skip(f"cannot make the user {user} that sway runs as")
    for path in [root, runtime, config]:
        os.chown(path, entry.pw_uid, entry.pw_gid)
    os.chmod(root, 0o755)
    spawn(["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--clear-groups",
           "--", "sway", "-c", config], env=sway_env, stdout=subprocess.DEVNULL,
          stderr=open(os.path.join(root, "sway.log"), "w"))

    def sway_sockets():
        names = os.listdir(runtime)
        wayland = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
        ipc = [n for n in names if n.startswith("sway-ipc.")]
        return (wayland[0], ipc[0]) if wayland and ipc else None
    wayland, ipc = until(sway_sockets, "sway's sockets")
    environment["WAYLAND_DISPLAY"] = wayland
    environment["SWAYSOCK"] = os.path.join(runtime, ipc)
    # A keyboard (and a pointer) for the seat, kept while the test runs: the dialog is
    # active once the keyboard enters it.
    devices = spawn([input_devices], env=environment, stdin=subprocess.PIPE,
                    stdout=subprocess.PIPE, text=True)
    if devices.stdout.readline().strip() != "ready":
        fail("the input devices did not come up")

# The accessibility bus, and its status.
def launch_bus():
    spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=environment,
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if run(["gdbus", "wait", "--session", "--timeout", "30", "org.a11y.Bus"]).returncode != 0:
        fail("the accessibility bus did not come up")


if scenario != "late":
    launch_bus()


def set_enabled(on):
    result = run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                  "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                  "org.a11y.Status", "IsEnabled", "<true>" if on else "<false>"])
    if result.returncode != 0:
        fail(f"cannot set IsEnabled: {result.stderr}")


if scenario != "late":
    set_enabled(scenario != "off")

events = []
pyatspi = None


def start_client():
    """The AT-SPI client, once there is an accessibility bus to reach."""
    global pyatspi
    import pyatspi as client
    pyatspi = client
    pyatspi.Registry.registerEventListener(
        on_event, "object:state-changed:focused", "object:property-change:accessible-name",
        "window:activate")


def on_event(event):
    try:
        name = event.source.name
        role = event.source.getRole()
    except Exception:
        name, role = None, None
    events.append((event.type, event.detail1, name, role))


if scenario != "late":
    start_client()


class Sandbox:
    """The program's own settings, stand-ins and logs."""

    def __init__(self, name):
        self.dir = os.path.join(root, name)
        self.bin = os.path.join(self.dir, "bin")
        self.settings = os.path.join(self.dir, "config")
        self.log = os.path.join(self.dir, "commands.log")
        os.makedirs(self.bin)
        os.makedirs(self.settings)
        open(self.log, "w").close()
        self.stand_in = os.path.join(self.dir, "shutdown-stand-in")
        for path, name in [(self.stand_in, "shutdown")] + [
                (os.path.join(self.bin, n), n)
                for n in ["LockWorkstation", "apmctl", "screen_blanker"]]:
            with open(path, "w") as f:
                f.write("#!/bin/sh\n# A recording stand-in: notes its command line, does nothing.\n"
                        f"{{ printf '%s' '{name}'; for a in \"$@\"; do printf ' %s' \"$a\"; done;"
                        " printf '\\n'; } >>\"$CALVENTIDE_A11Y_LOG\"\n"
                        # A test can have it fail, as a system that refuses would.
                        "if [ -n \"$CALVENTIDE_A11Y_FAIL\" ]; then echo \"$CALVENTIDE_A11Y_FAIL\" >&2;"
                        " exit 1; fi\n")
            os.chmod(path, 0o755)

    def start(self, extra=None):
        env = dict(environment)
        env["PATH"] = self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        env["XDG_CONFIG_HOME"] = self.settings
        env["XDG_CACHE_HOME"] = os.path.join(self.dir, "cache")
        env["CALVENTIDE_A11Y_LOG"] = self.log
        env.update(extra or {})
        self.out = open(os.path.join(self.dir, "stdout"), "w")
        self.err = os.path.join(self.dir, "stderr")
        self.process = spawn(
            ["unshare", "-m", "--propagation", "private", "/bin/sh", wrapper, self.stand_in,
             program], env=env, stdout=self.out, stderr=open(self.err, "w"),
            stdin=subprocess.DEVNULL)
        return self.process

    def commands(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def store(self, content):
        with open(os.path.join(self.settings, SETTINGS_LEAF), "wb") as f:
            f.write(content)

    def stored(self):
        path = os.path.join(self.settings, SETTINGS_LEAF)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def ended(self):
        return self.process.poll() is not None

    def stderr(self):
        with open(self.err) as f:
            return f.read()


def application_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def dialog_of(app):
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child.getRole() == pyatspi.ROLE_DIALOG and child.name == TITLE:
            return child
    return None


def states(node):
    return node.getState()


def find_all(node, role):
    found = []
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child.getRole() == role:
            found.append(child)
        found.extend(find_all(child, role))
    return found


def key(name):
    """Types a key on the desktop, as a user would."""
    if desk == "x11":
        run(["xdotool", "key", name], env=environment)
    else:
        keys = {"Tab": ["-k", "Tab"], "shift+Tab": ["-M", "shift", "-k", "Tab", "-m", "shift"]}
        run(["wtype"] + keys[name], env=environment)


def focus_events_on(name, role, after):
    return [e for e in events[after:] if e[0] == "object:state-changed:focused" and e[1] == 1
            and e[2] == name and e[3] == role]


def find_dialog(sandbox):
    pid = sandbox.process.pid

    def found():
        if sandbox.ended():
            fail(f"the program ended early: {sandbox.stderr()}")
        app = application_of(pid)
        return dialog_of(app) if app else None
    return until(found, "the dialog on the accessibility bus")


def controls(dialog):
    labels = find_all(dialog, pyatspi.ROLE_LABEL)
    combos = find_all(dialog, pyatspi.ROLE_COMBO_BOX)
    buttons = {b.name: b for b in find_all(dialog, pyatspi.ROLE_PUSH_BUTTON)}
    return labels, combos, buttons


def check_tree(dialog):
    s = states(dialog)
    check(s.contains(pyatspi.STATE_MODAL), "the dialog is modal")
    until(lambda: states(dialog).contains(pyatspi.STATE_ACTIVE),
          f"the dialog to be active ({states(dialog).getStates()})")
    labels, combos, buttons = controls(dialog)
    instruction = [l for l in labels if l.name == INSTRUCTION]
    check(len(instruction) == 1, "the instruction is a label with its text")
    check(len(combos) == 1, "one combo box")
    combo = combos[0]
    check(combo.name in [c[0] for c in CHOICES], f"the combo box is named by its choice ({combo.name})")
    relations = [r for r in combo.getRelationSet()
                 if r.getRelationType() == pyatspi.RELATION_LABELLED_BY]
    check(relations and relations[0].getTarget(0).name == INSTRUCTION,
          "the combo box is labelled by the instruction")
    menus = find_all(combo, pyatspi.ROLE_MENU)
    items = find_all(combo, pyatspi.ROLE_RADIO_MENU_ITEM)
    check(len(menus) == 1 and [i.name for i in items] == [c[0] for c in CHOICES],
          "its menu holds the five choices as radio menu items")
    checked = [i.name for i in items if states(i).contains(pyatspi.STATE_CHECKED)]
    check(checked == [combo.name], "the marked choice, and only it, is checked")
    description = [l for l in labels if l.name in [c[1] for c in CHOICES]]
    check(len(description) == 1 and description[0].name == dict(CHOICES)[combo.name],
          "the description is a label with the marked choice's text")
    check(set(buttons) == {"OK", "Cancel"}, "OK and Cancel are push buttons")
    check(states(buttons["OK"]).contains(pyatspi.STATE_IS_DEFAULT), "OK is the default button")
    for name, button in buttons.items():
        action = button.queryAction()
        check(action.nActions == 1 and action.getName(0) == "click", f"{name} has a click action")
        check(states(button).contains(pyatspi.STATE_SENSITIVE), f"{name} is sensitive")
    check(states(combo).contains(pyatspi.STATE_FOCUSED), "the combo box has the focus at start")
    check(len(find_all(dialog, pyatspi.ROLE_IMAGE)) == 0, "the pictures are not read")
    return combo, description[0], buttons


def pick(combo, description, index):
    label, text = CHOICES[index]
    mark = len(events)
    combo.querySelection().selectChild(index)
    until(lambda: [e for e in events[mark:] if e[0].startswith(
        "object:property-change:accessible-name") and e[2] == text],
        f"the description's name to change to {text!r}")
    until(lambda: combo.name == label, f"the combo box to read {label!r}")
    check(description.name == text, f"picked {label!r} through Selection")


def scenario_cancel():
    sandbox = Sandbox("cancel")
    # The last choice, Lock Workstation, is marked at start and stays stored after Cancel.
    sandbox.store(b"3")
    sandbox.start()
    dialog = find_dialog(sandbox)
    combo, description, buttons = check_tree(dialog)
    check(combo.name == "Lock Workstation", "the remembered choice is marked")
    # Tab and Shift+Tab: the focus moves, and the screen reader hears of it.
    for key_name, name in [("Tab", "OK"), ("Tab", "Cancel"), ("shift+Tab", "OK")]:
        mark = len(events)
        key(key_name)
        until(lambda: focus_events_on(name, pyatspi.ROLE_PUSH_BUTTON, mark),
              f"a focus event on {name} after {key_name}")
        check(states(buttons[name]).contains(pyatspi.STATE_FOCUSED), f"{key_name} focuses {name}")
    other = next(i for i, c in enumerate(CHOICES) if c[0] != combo.name)
    pick(combo, description, other)
    buttons["Cancel"].queryAction().doAction(0)
    until(sandbox.ended, "the program to end after Cancel's action")
    check(sandbox.process.returncode == 0,
          f"the program ended with status 0 ({sandbox.process.returncode}: {sandbox.stderr()})")
    check(sandbox.commands() == [], "Cancel ran nothing")
    check(sandbox.stored() == b"3", f"Cancel stored nothing ({sandbox.stored()!r})")


def scenario_ok():
    sandbox = Sandbox("ok")
    sandbox.start()
    dialog = find_dialog(sandbox)
    labels, combos, buttons = controls(dialog)
    description = next(l for l in labels if l.name in [c[1] for c in CHOICES])
    pick(combos[0], description, 1)
    buttons["OK"].queryAction().doAction(0)
    until(sandbox.ended, "the program to end after OK's action")
    check(sandbox.commands() == ["shutdown -r"], f"the stand-in ran once: {sandbox.commands()}")
    check(sandbox.stored() == b"2",
          f"the choice is stored: {sandbox.stored()!r}")


def scenario_alert():
    sandbox = Sandbox("alert")
    sandbox.store(b"1")
    sandbox.start({"CALVENTIDE_A11Y_FAIL": "the power button is locked"})
    dialog = find_dialog(sandbox)
    labels, combos, buttons = controls(dialog)
    buttons["OK"].queryAction().doAction(0)
    app = application_of(program_pid(sandbox))

    def alert():
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None and child.getRole() == pyatspi.ROLE_ALERT:
                return child
        return None
    shown = until(alert, "the failure's alert on the bus")
    check(shown.description.startswith("The computer could not be shut down."),
          f"the alert's text is its description ({shown.description!r})")
    lines = [l.name for l in find_all(shown, pyatspi.ROLE_LABEL) if l.name]
    check("The computer could not be shut down." in lines
          and any("the power button is locked" in l for l in lines), f"its lines are labels: {lines}")
    alert_buttons = find_all(shown, pyatspi.ROLE_PUSH_BUTTON)
    check([b.name for b in alert_buttons] == ["OK"], "it has one push button, OK")
    until(lambda: states(alert_buttons[0]).contains(pyatspi.STATE_FOCUSED),
          "the alert's button to have the focus")
    check(not states(buttons["OK"]).contains(pyatspi.STATE_SENSITIVE),
          "the dialog's OK is insensitive once taken")
    mark = len(events)
    alert_buttons[0].queryAction().doAction(0)
    until(lambda: alert() is None, "the alert to close")
    until(lambda: states(buttons["OK"]).contains(pyatspi.STATE_SENSITIVE),
          "the dialog's OK to be sensitive again")
    until(lambda: [e for e in events[mark:] if e[0] == "window:activate" and e[2] == TITLE],
          "window:activate for the dialog once it has the focus back")
    buttons["Cancel"].queryAction().doAction(0)
    until(sandbox.ended, "the program to end after Cancel's action")
    check(sandbox.commands() == ["shutdown"], f"the stand-in ran once: {sandbox.commands()}")


def bridge_loaded(pid):
    with open(f"/proc/{pid}/maps") as f:
        return "libcalventide-a11y" in f.read()


def program_pid(sandbox):
    # unshare and the wrapper each replace themselves: the program has the child's id.
    return sandbox.process.pid


def dialog_on_screen():
    """Waits for the dialog on the screen: a fact the desktop tells."""
    if desk == "x11":
        result = run(["xdotool", "search", "--sync", "--name", TITLE], env=environment,
                     timeout=PATIENCE)
        check(result.returncode == 0, "the dialog is on the screen")
    else:
        # Layer surfaces are in no tree sway lists: the dialog's panel is looked at instead,
        # a pixel of it left of the icon (the window stands at 350, 200).
        def panel_shown():
            shot = subprocess.run(["grim", "-g", "360,390 1x1", "-t", "ppm", "-"], env=environment,
                                  capture_output=True).stdout
            return shot.endswith(bytes([216, 216, 216]))
        until(panel_shown, "the dialog on sway's screen")


def scenario_late():
    # No accessibility bus when the program starts; a screen reader's desktop brings one up
    # while the dialog is open.
    sandbox = Sandbox("late")
    sandbox.start()
    dialog_on_screen()
    check(not bridge_loaded(program_pid(sandbox)), "without an accessibility bus no bridge is loaded")
    launch_bus()
    set_enabled(True)
    start_client()
    dialog = find_dialog(sandbox)
    combo, description, buttons = check_tree(dialog)
    buttons["Cancel"].queryAction().doAction(0)
    until(sandbox.ended, "the program to end after Cancel's action")
    check(sandbox.commands() == [], "Cancel ran nothing")


def scenario_off():
    sandbox = Sandbox("off")
    sandbox.start()
    dialog_on_screen()
    # A round trip through the registry after the program is up.
    until(lambda: application_of(-1) is None, "the registry to answer")
    check(application_of(program_pid(sandbox)) is None, "with the bus off it is not on the bus")
    check(not bridge_loaded(program_pid(sandbox)), "with the bus off no bridge is loaded")
    # A screen reader turns accessibility on while the dialog is open: it finds it.
    set_enabled(True)
    dialog = find_dialog(sandbox)
    combo, description, buttons = check_tree(dialog)
    buttons["Cancel"].queryAction().doAction(0)
    until(sandbox.ended, "the program to end after Cancel's action")
    check(sandbox.commands() == [] and sandbox.stored() == b"1",
          f"Cancel ran nothing and stored nothing new ({sandbox.stored()!r})")


def scenario_orca():
    import threading
    if desk == "sway":
        # Orca (43) reads and sets the keymap through xkbcomp on $DISPLAY when it starts
        # and ends without an X server; the headless sway here runs without Xwayland.
        skip("Orca needs an X display (xkbcomp on $DISPLAY) and sway runs without Xwayland")
    home = os.path.join(root, "home")
    os.makedirs(home)
    orca_env = dict(environment, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                    XDG_DATA_HOME=os.path.join(home, ".local/share"))
    # Orca's debug log goes to a terminal, which Python writes line by line, so that the
    # test reads what Orca presents as it presents it.
    master, slave = os.openpty()
    lines = []
    lock = threading.Lock()

    def read_log():
        pending = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            *complete, pending = pending.split(b"\n")
            with lock:
                lines.extend(line.decode(errors="replace").rstrip("\r") for line in complete)
    threading.Thread(target=read_log, daemon=True).start()
    # Orca's --replace ends every other Orca of the user, found by name: in a process
    # namespace of its own (its own /proc) the only one it can see is itself, so that it
    # never touches an Orca it did not start. Ending unshare ends it.
    orca_err = os.path.join(root, "orca.stderr")
    orca = spawn(["unshare", "--pid", "--fork", "--mount-proc", "--kill-child=SIGKILL", "orca",
                  "--replace", "-d", "speech", "-d", "braille", "--debug-file",
                  os.ttyname(slave)], env=orca_env, stdout=subprocess.DEVNULL,
                 stderr=open(orca_err, "w"))
    def logged(text):
        with lock:
            return any(text in line for line in lines)
    # Orca is up once it says it has started and listens to the registry.
    until(lambda: orca.poll() is not None or logged("ORCA: Starting registry"), "Orca to start")
    check(orca.poll() is None,
          "Orca runs headless, speech and braille off" + ("" if orca.poll() is None else
                                                           ": " + open(orca_err).read()[-2000:]))

    def save_log():
        with lock, open(os.path.join(root, "orca.log"), "w") as f:
            f.write("\n".join(lines))
    at_exit.append(save_log)

    def spoken():
        with lock:
            return [m.group(1) for m in (re.search(r"SPEECH OUTPUT: '([^']*)'", line)
                                          for line in lines) if m]

    def said(pattern):
        return any(re.fullmatch(pattern, line) for line in spoken())
    sandbox = Sandbox("orca")
    sandbox.start()
    find_dialog(sandbox)
    until(lambda: said(".*" + re.escape(TITLE) + " dialog.*"), "Orca to present the dialog")
    choice = "(" + "|".join(c[0] for c in CHOICES) + ")"
    # Orca reads the combo box by its label, then its value: the marked choice.
    until(lambda: said(re.escape(INSTRUCTION) + " combo box.*") and said(choice + r"\.?"),
          f"Orca to present the combo box with the marked choice (said {spoken()})")
    for name in ["OK", "Cancel"]:
        key("Tab")
        until(lambda: said(name + " push button.*"), f"Orca to present {name} on Tab")
    print("Orca said:", spoken(), flush=True)
    check(True, "Orca presented the dialog, the combo box with its choice, OK and Cancel")
    sandbox.process.terminate()
    until(sandbox.ended, "the program to end")
    # unshare waits for Orca without ending on SIGTERM; killed, it takes Orca with it.
    orca.kill()
    orca.wait(PATIENCE)
    os.close(slave)


try:
    {"cancel": scenario_cancel, "ok": scenario_ok, "off": scenario_off, "late": scenario_late,
     "alert": scenario_alert,
     "orca": scenario_orca}[scenario]()
finally:
    cleanup()
print("PASS", flush=True)
