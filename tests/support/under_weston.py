#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs a command on a Wayland display of its own: a headless Weston with the desktop shell,
a 1280 x 1024 output and a fresh XDG_RUNTIME_DIR, gone again when the command ends.

    under_weston.py [--module PATH]... COMMAND [ARGS...]

Each --module is a Weston module to load besides the shell (the tests' seat, for one).
The command runs with QT_QPA_PLATFORM=wayland, WAYLAND_DISPLAY naming the compositor's socket
and no DISPLAY, once Weston has said that it is ready (systemd's READY=1 on NOTIFY_SOCKET, sent
after the socket and the shell are up). Exit status: the command's (128 + N when signal N ended
it); 77, which CTest counts as skipped, when weston is not installed; 1 when Weston does not come
up. A GoogleTest listing (--gtest_list_tests) runs at once on the offscreen platform: listing
needs no display.
"""
import ctypes
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
READY_SECONDS = 60  # a busy machine starts it in well under a second
STOP_SECONDS = 10
DISPLAY_NAME = "wayland-corvantis"
PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36


def say(text):
    print(f"under_weston: {text}", file=sys.stderr, flush=True)


def ends_with_this_process(sig):
    """For a child: receives `sig` when this process ends, however it ends."""
    libc = ctypes.CDLL(None, use_errno=True)

    def set_death_signal():
        libc.prctl(PR_SET_PDEATHSIG, sig)

    return set_death_signal


def log_tail(path, lines=30):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


def weston_log(runtime):
    return os.path.join(runtime, "weston.log")


def start_weston(weston, runtime, modules):
    """Starts Weston and returns it once it is ready; None when it exits or does not get ready."""
    notify_path = os.path.join(runtime, "notify")
    notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM | socket.SOCK_CLOEXEC)
    notify.bind(notify_path)
    log_path = weston_log(runtime)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, NOTIFY_SOCKET=notify_path)
    for name in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY"):  # no nesting into a session
        env.pop(name, None)
    args = [
        weston, "--backend=headless-backend.so", "--no-config", "--shell=desktop-shell.so",
        f"--socket={DISPLAY_NAME}", "--width=1280", "--height=1024",
        "--idle-time=0",  # no screen lock however long a test takes
        # READY=1 comes once the modules before it are loaded.
        "--modules=" + ",".join(modules + ["systemd-notify.so"]), f"--log={log_path}",
    ]
    process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.STDOUT, start_new_session=True,
                               preexec_fn=ends_with_this_process(signal.SIGTERM))
    exited = os.pidfd_open(process.pid)
    deadline = time.monotonic() + READY_SECONDS
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                say(f"weston did not get ready in {READY_SECONDS} s:\n{log_tail(log_path)}")
                stop_weston(process)
                return None
            readable, _, _ = select.select([notify, exited], [], [], left)
            if notify in readable and b"READY=1" in notify.recv(4096).split(b"\n"):
                break
            if exited in readable:
                say(f"weston exited with status {process.wait()} before it was ready:\n"
                    f"{log_tail(log_path)}")
                stop_weston(process)  # the helper clients it may have started
                return None
    finally:
        os.close(exited)
        notify.close()
    if not os.path.exists(os.path.join(runtime, DISPLAY_NAME)):
        say(f"weston is ready but its socket {DISPLAY_NAME} is missing")
        stop_weston(process)
        return None
    return process


def children():
    """The processes whose parent is this one."""
    mine, found = os.getpid(), []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == mine:
                found.append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    return found


def stop_weston(process):
    """Ends Weston and the helper clients it started (the shell's panel, the on-screen keyboard),
    which share its process group and, orphaned, become children of this process."""
    def kill_group(sig):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass

    kill_group(signal.SIGTERM)
    try:
        process.wait(STOP_SECONDS)
    except subprocess.TimeoutExpired:
        say(f"weston did not stop in {STOP_SECONDS} s; killing it")
        kill_group(signal.SIGKILL)
        process.wait()
    kill_group(signal.SIGTERM)

    # Whatever is still left once the time is up is killed: Weston's group, and any process
    # handed down to this one (a test that died may leave helpers of its own). Processes that
    # become ours only then are killed a second later, and so on until none is left.
    def kill_rest(*_):
        kill_group(signal.SIGKILL)
        for pid in children():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        signal.alarm(1)

    previous = signal.signal(signal.SIGALRM, kill_rest)
    signal.alarm(STOP_SECONDS)
    try:
        while True:
            os.waitpid(-1, 0)
    except ChildProcessError:
        pass
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


def run(command, weston, runtime, modules):
    compositor = start_weston(weston, runtime, modules)
    if compositor is None:
        return 1
    try:
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=DISPLAY_NAME,
                   QT_QPA_PLATFORM="wayland")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_SOCKET", None)
        child = subprocess.Popen(command, env=env,
                                 preexec_fn=ends_with_this_process(signal.SIGTERM))

        def pass_on(signum, _frame):
            child.send_signal(signum)

        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(signum, pass_on)
        rc = child.wait()
        if rc not in (0, SKIPPED):
            say(f"the command failed; the end of Weston's log:\n{log_tail(weston_log(runtime))}")
        return 128 - rc if rc < 0 else rc
    finally:
        stop_weston(compositor)


def main():
    command = sys.argv[1:]
    modules = []
    while len(command) >= 2 and command[0] == "--module":
        modules.append(os.path.abspath(command[1]))  # Weston looks for others in its own folder
        command = command[2:]
    if not command:
        say("usage: under_weston.py [--module PATH]... COMMAND [ARGS...]")
        return 2
    if "--gtest_list_tests" in command:
        os.environ["QT_QPA_PLATFORM"] = "offscreen"
        os.execvp(command[0], command)
    weston = shutil.which("weston")
    if weston is None:
        say("weston is not installed (scripts/setup installs it): skipping this Wayland run")
        return SKIPPED
    for module in modules:
        if not os.path.isfile(module):
            say(f"the Weston module {module} is missing: build it first")
            return 1
    # Weston's helper clients outlive it for a moment: they are reaped here, not left to init.
    ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1)
    runtime = tempfile.mkdtemp(prefix="corvantis-weston.", dir="/tmp")  # mode 0700
    try:
        return run(command, weston, runtime, modules)
    finally:
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
