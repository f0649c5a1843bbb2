#!/usr/bin/python3
# wayland_window_check.py MODE ZELTOGRAM CAPTURE: the window under SDL's Wayland
# driver, in a compositor of the test's own: cage with its headless back end and
# software rendering, run as an ordinary user (wlroots refuses root; as root, the
# user nobody), with a runtime folder of its own. MODE is one of MODES below: a way
# of drawing (ZELTOGRAM_PRESENT: surface or renderer) and zeltogram's options.
# zeltogram plays on the whole output; grim's screenshots of it must show
# CAPTURE's --shot of a frame in the rows that do not scroll (mean error at most 12
# a channel), at the whole scale in whole blocks alike within each, the band must
# move between two screenshots, and SIGINT must end the run (within ten seconds,
# for a loaded machine; the time it took is printed) with exit 0 and the closing
# lines. Where the compositor's frames pace the surface path, the client's
# protocol log (WAYLAND_DEBUG) must show each commit of the window's surface made
# only once the compositor had answered the frame callback of the commit before;
# for the exact pace, the host's own look at the output's mode. Exit 0 on success,
# 77 when the compositor cannot run here (ctest counts that as skipped).
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops, ImageStat

CLOSING = "This intro was released on 25th October of 1993.\nZELTOGRAM, your look at the future!\n"
SKIP = 77
OUTPUT = (1280, 720)  # the headless back end's one output
BAND = (20, 61)  # the frame rows that scroll, with a margin either side
# Each mode: the way of drawing, zeltogram's options, whether the protocol log is
# read for the compositor's pacing of the surface path, and whether the compositor
# is stopped for a while (no frames come; the intro must play on once it goes on,
# and a stop while it is stopped must still end the run).
MODES = {
    "surface": ("surface", [], True, False),
    "renderer": ("renderer", [], False, False),
    "exact": ("surface", ["--pace", "exact"], True, False),
    "whole": ("surface", ["--scale", "whole"], False, False),
    "wholerenderer": ("renderer", ["--scale", "whole"], False, False),
    "stopped": ("surface", [], False, True),
}
# Where the picture is on the output: 4:3 between bars, or at the whole scale
# 3 x 3 blocks (960 x 600, the tallest that fits 720 rows within a fifth of 4:3),
# centred.
SHARP_PICTURE = (160, 0, 1120, 720)
WHOLE_PICTURE = (160, 60, 1120, 660)
# The protocol log's lines: the host's frame callbacks, their answers, commits, and
# the output's mode.
FRAME_ASKED = re.compile(r"-> wl_surface@(\d+)\.frame\(new id wl_callback@(\d+)\)")
FRAME_CAME = re.compile(r"\] wl_callback@(\d+)\.done\(")
COMMIT = re.compile(r"-> wl_surface@(\d+)\.commit\(\)")
OUTPUT_BOUND = re.compile(r"-> wl_registry@(\d+)\.bind\(\d+, \"wl_output\", \d+, new id (?:wl_output|\[unknown\])@(\d+)\)")
OUTPUT_MODE = re.compile(r"\] wl_output@(\d+)\.mode\(\d+, (\d+), (\d+), (\d+)\)")
LOG_LINE = re.compile(r"^\[ *\d+\.\d+\] ")
FEEDBACK_ASKED = re.compile(r"-> wp_presentation@\d+\.feedback\(wl_surface@\d+, new id wp_presentation_feedback@(\d+)\)")
FEEDBACK_ANSWERED = re.compile(r"\] wp_presentation_feedback@(\d+)\.(presented|discarded)\(")
# The most feedbacks the host awaits at once (WaylandFrames): those of the last
# commits may be unanswered as the window closes.
FEEDBACKS_KEPT = 8
KEYBOARD_ENTERED = re.compile(r"\] wl_keyboard@\d+\.enter\(")
KEPT = re.compile(r"^zeltogram: frame (\d+) kept in (\S+) and (\S+)$")
# The keys mode's window, 640 x 480, which sway floats in the middle of the output.
WINDOW_PICTURE = (320, 120, 960, 600)
CLOSING_LINES = CLOSING.splitlines()


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_for(test, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.05)
    fail(what)


def cage_pid(pid):
    """cage's process: pid itself, or the child runuser started it as; None once
    it has gone."""
    return child_pid(pid, "cage")


def child_pid(pid, name):
    """The process called name that is pid itself or pid's child (runuser's);
    None once it has gone."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open("/proc/%s/stat" % entry).read()
            except OSError:
                continue
            comm, fields = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()
            if comm == name and (int(entry) == pid or int(fields[1]) == pid):
                return int(entry)
    return None


def go_on(pid, cage):
    """cage and runuser, which stops itself when its child stops, go on."""
    if cage is not None:
        os.kill(cage, signal.SIGCONT)
    if pid != cage:
        os.kill(pid, signal.SIGCONT)


def paced_commits(log):
    """The commits of the surface the host asks frames of, each True when an answer
    to a frame callback asked of it came since the commit before."""
    paced = None
    asked = set()
    came = False
    commits = []
    for line in log:
        m = FRAME_ASKED.search(line)
        if m:
            paced = paced or m.group(1)
            if m.group(1) == paced:
                asked.add(m.group(2))
            continue
        m = FRAME_CAME.search(line)
        if m and m.group(1) in asked:
            asked.discard(m.group(1))
            came = True
            continue
        m = COMMIT.search(line)
        if m and m.group(1) == paced:
            commits.append(came)
            came = False
    return commits


def check_pacing(log, exact):
    commits = paced_commits(log)
    # The window's opening aside (SDL's first commits, the blank presents that time
    # the display, one whole present), and its closing (SDL's last commits as it
    # takes the window down).
    middle = commits[20:-3]
    if len(middle) < 100:
        fail("only %d commits of the window's surface paced by frame callbacks" % len(commits))
    unpaced = middle.count(False)
    if unpaced:
        fail("%d of %d commits made before the compositor's frame for the one before" % (unpaced, len(middle)))
    modes = []
    if exact:
        # The host binds the outputs itself (SDL binds them first): their mode's
        # refresh in millihertz is the rate the exact pace follows.
        bound = [m.group(2) for m in map(OUTPUT_BOUND.search, log) if m]
        modes = [m.groups() for m in map(OUTPUT_MODE.search, log) if m and m.group(1) in bound[1:]]
        if not modes:
            fail("the host never read the output's mode")
    return len(middle), modes


def still_rows(capture, data, work):
    """The capture's shot of a frame, and the rows still from frame to frame: those
    two shots far apart show alike (not the band, nor the rows in the colours that
    cycle)."""
    ref_file, later_file = os.path.join(work, "ref.png"), os.path.join(work, "later.png")
    subprocess.run([capture, "--frames", "200", "--shot", "150:" + ref_file, "--shot", "180:" + later_file],
                   cwd=data, check=True, stdout=subprocess.DEVNULL, timeout=60)
    ref = Image.open(ref_file).convert("RGB")
    later = Image.open(later_file).convert("RGB")
    width, height = ref.size
    still = [y for y in range(height)
             if ImageChops.difference(ref.crop((0, y, width, y + 1)), later.crop((0, y, width, y + 1))).getbbox() is None]
    if len(still) < height // 2:
        fail("only %d rows of the shot are still" % len(still))
    return ref, still


def still_error(picture, ref, still):
    """The mean error a channel over the still rows of a screenshot's picture,
    brought to the frame's 320 x 200 by averaging the pixels over each of the
    frame's."""
    picture = picture.resize(ref.size, Image.BOX)
    width = ref.size[0]
    total = 0
    for y in still:
        box = (0, y, width, y + 1)
        total += sum(ImageStat.Stat(ImageChops.difference(picture.crop(box), ref.crop(box))).mean) / 3
    return total / len(still)


def private_folder():
    """A runtime folder of the test's own, and the command prefix that runs a
    program as its user: as root, nobody (wlroots refuses root); otherwise the
    caller."""
    work = tempfile.mkdtemp(prefix="zeltogram-wayland-")
    os.chmod(work, 0o700)
    if os.geteuid() != 0:
        return work, []
    nobody = pwd.getpwnam("nobody")
    os.chown(work, nobody.pw_uid, nobody.pw_gid)
    return work, ["runuser", "-u", "nobody", "--"]


def text_screen_shown(picture):
    """Whether a screenshot's picture shows the text screen: the two closing lines'
    cells lit where their letters are and dark where they are spaces, the rows
    below the cursor's dark, light grey (0xAA) the brightest."""
    dots = picture.convert("L").resize((720, 400), Image.BOX)
    lit = lambda row, column: dots.crop((column * 9 + 1, row * 16 + 1, column * 9 + 8, row * 16 + 15)).getextrema()[1] > 40
    for row, line in enumerate(CLOSING_LINES):
        for column in range(80):
            if lit(row, column) != (column < len(line) and line[column] != " "):
                return False
    if any(lit(row, column) for row in range(3, 25) for column in range(0, 80, 7)):
        return False
    return max(picture.convert("L").getextrema()) == 0xAA


def compositor_environment(work):
    """A headless wlroots compositor's environment, built from scratch in work,
    and what the programs it starts inherit. The sanitized build's settings reach
    them too, but for its leak check: SDL unloads the Wayland and EGL libraries
    before the process ends, so what they keep can no longer be told by library
    (the X11 tests check the host's own)."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": work, "WLR_BACKENDS": "headless",
           "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1", "HOME": work}
    if "UBSAN_OPTIONS" in os.environ:
        env["UBSAN_OPTIONS"] = os.environ["UBSAN_OPTIONS"]
    env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


def sway_main(mode, zeltogram, capture):
    """The modes under sway, headless, which offers the virtual keyboard protocol
    that wtype types through (cage offers none), the presentation-time protocol,
    and workspaces that hide a window. keys: zeltogram opens a 640 x 480 window
    (floated); F11 puts it on the whole output letterboxed and gives it back, F12
    keeps the frame on screen as --shot writes it, a key shows the text screen, the
    next ends the run with exit 0 and the closing lines. hidden: the window moved
    to a workspace not shown, which sway sends no frames; the intro plays on (its
    commits go on), shows moving when that workspace is shown, its commits paced by
    the compositor's frames again, and SIGINT while it
    is hidden again ends it with exit 0 and the closing lines. endings: the window
    closed and SIGTERM while the intro plays, and the compositor gone on the text
    screen, each with exit 0 and the closing lines. Each picture is judged on
    grim's screenshot."""
    keys = mode == "keys"
    for tool in ("sway", "swaymsg", "grim", "wtype"):
        if shutil.which(tool) is None:
            print(tool + " is not installed")
            sys.exit(SKIP)
    data = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "data")
    work, as_user = private_folder()
    path = lambda name: os.path.join(work, name)
    os.mkdir(path("pictures"))
    if as_user:
        nobody = pwd.getpwnam("nobody")
        os.chown(path("pictures"), nobody.pw_uid, nobody.pw_gid)
    with open(path("config"), "w") as config:
        config.write("output HEADLESS-1 resolution 1280x720\n"
                     "default_border none\n" + ("for_window [title=\"^zeltogram\"] floating enable\n" if keys else ""))
    os.chmod(path("config"), 0o644)
    env = compositor_environment(work)
    compositor = subprocess.Popen(as_user + ["sway", "-c", path("config")], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=open(path("sway.log"), "w"))
    keyboard = player = None
    players = []
    try:
        sockets = []

        def listening():
            nonlocal sockets
            if compositor.poll() is not None:
                print("sway did not start: " + open(path("sway.log")).read()[-400:])
                sys.exit(SKIP)
            sockets = [n for n in os.listdir(work) if n.startswith("wayland-") and not n.endswith(".lock")]
            return sockets
        wait_for(listening, 20, "no compositor socket in the runtime folder")
        client_env = dict(env, WAYLAND_DISPLAY=sockets[0])

        def screenshot(name):
            subprocess.run(as_user + ["grim", path(name)], env=client_env, check=True, timeout=20)
            return Image.open(path(name)).convert("RGB")

        # A virtual keyboard held for the whole run, so that the seat keeps one and
        # each key's own keyboard is taken up at once.
        keyboard = mode != "hidden" and subprocess.Popen(as_user + ["wtype", "-s", "600000"], env=client_env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def key(name):
            subprocess.run(as_user + ["wtype", "-k", name], env=client_env, check=True, timeout=20)

        def start_player(tag):
            """zeltogram, its output and errors to files named with tag."""
            players.append(subprocess.Popen(
                as_user + ["env", "SDL_VIDEODRIVER=wayland", "ZELTOGRAM_PRESENT=surface", "WAYLAND_DEBUG=client",
                           "XDG_PICTURES_DIR=" + path("pictures"), zeltogram, "--host", "window"] +
                (["--size", "640x480"] if keys else []), env=client_env, cwd=data, stdin=subprocess.DEVNULL,
                stdout=open(path(tag + "out"), "w"), stderr=open(path(tag + "err"), "w")))
            return players[-1]
        player = start_player("")
        ref, still = still_rows(capture, data, work)
        errors = {}

        def shows_frame(name, box):
            """Whether the output shows a frame at box: the still rows as the shot's."""
            picture = screenshot(name + ".png").crop(box)
            errors[name] = still_error(picture, ref, still)
            return errors[name] <= 12

        said = lambda: [line for line in open(path("err")).read().splitlines() if not LOG_LINE.match(line)]
        if mode == "hidden":
            hidden_phase(player, screenshot, shows_frame, said, as_user, client_env, work)
            return
        if mode == "endings":
            endings_phase(player, start_player, compositor, key, screenshot, shows_frame, as_user, client_env, work)
            return
        wait_for(lambda: shows_frame("window", WINDOW_PICTURE), 20, "no picture in the window: %r" % said())
        # Keys go to the window once the seat's keyboard has entered it.
        wait_for(lambda: any(KEYBOARD_ENTERED.search(line) for line in open(path("err")).read().splitlines()), 20,
                 "the keyboard never entered the window")
        key("F11")
        wait_for(lambda: shows_frame("fullscreen", SHARP_PICTURE), 20, "F11 did not fill the output: %r" % said())
        whole_output = screenshot("fullscreen.png")
        for bar in ((0, 0, SHARP_PICTURE[0], OUTPUT[1]), (SHARP_PICTURE[2], 0, OUTPUT[0], OUTPUT[1])):
            if whole_output.crop(bar).getbbox() is not None:
                fail("full screen, the bar %s is not black" % (bar,))
        key("F11")
        # The window again, with sway's grey around it where full screen had black.
        wait_for(lambda: shows_frame("window again", WINDOW_PICTURE) and
                 screenshot("around.png").crop((0, 0, WINDOW_PICTURE[0], OUTPUT[1])).getbbox() is not None,
                 20, "the second F11 did not give the window back")

        key("F12")
        wait_for(lambda: any(KEPT.match(line) for line in said()), 20, "F12 kept nothing: %r" % said())
        kept = [KEPT.match(line) for line in said() if KEPT.match(line)][0]
        frame = int(kept.group(1))
        for kept_file, size in ((kept.group(2), "320x200"), (kept.group(3), "1600x1200")):
            if os.path.dirname(kept_file) != path("pictures"):
                fail("%s is not in the pictures folder" % kept_file)
            reference = path("reference-%s.png" % size)
            subprocess.run([capture, "--frames", str(frame + 1), "--shot", "%d:%s" % (frame, reference),
                            "--shot-size", size], cwd=data, check=True, stdout=subprocess.DEVNULL, timeout=60)
            if open(kept_file, "rb").read() != open(reference, "rb").read():
                fail("frame %d: %s is not what --shot --shot-size %s writes" % (frame, kept_file, size))

        key("space")
        wait_for(lambda: open(path("out")).read() == CLOSING, 20, "the key did not end the intro")
        wait_for(lambda: text_screen_shown(screenshot("text.png").crop(WINDOW_PICTURE)), 20,
                 "no text screen with the closing lines in the window")
        time.sleep(0.3)
        if player.poll() is not None:
            fail("ended before a second key")
        key("space")
        code = player.wait(timeout=20)
        if code != 0:
            fail("exit code %d: %r" % (code, said()[-20:]))
        if open(path("out")).read() != CLOSING:
            fail("standard output is %r" % open(path("out")).read())
        if said() != [kept.group(0)]:
            fail("standard error is %r" % said())
        # The host asks for presentation feedback with its commits, and never awaits
        # more than a few answers at once: sway's headless output says the first
        # commits discarded (it has no time of presentation to give) and later ones
        # nothing at all, so the frame callbacks pace.
        log = open(path("err")).read().splitlines()
        asked = answered = presented = most_awaited = 0
        waiting = set()
        for line in log:
            m = FEEDBACK_ASKED.search(line)
            if m:
                asked += 1
                waiting.add(m.group(1))
                most_awaited = max(most_awaited, len(waiting))
            m = FEEDBACK_ANSWERED.search(line)
            if m and m.group(1) in waiting:
                waiting.discard(m.group(1))
                answered += 1
                presented += m.group(2) == "presented"
        # How many sway discards before it falls silent, and so how many are asked
        # in all, depends on the machine's load; the bound on those awaited does not.
        if asked == 0 or most_awaited > FEEDBACKS_KEPT:
            fail("the host asked for %d presentation feedbacks, awaiting up to %d at once" % (asked, most_awaited))
    finally:
        # SIGTERM, which runuser passes on to what it runs (SIGKILL would leave it).
        for process in players + [keyboard]:
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        compositor.terminate()
        try:
            compositor.wait(timeout=20)
        except subprocess.TimeoutExpired:
            compositor.kill()
            compositor.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("ok: keys under sway, still rows' mean error at most %.1f (%s); frame %d kept as --shot writes it; "
          "the text screen after a key, exit 0 after the next; %d presentation feedbacks asked, %d answered "
          "(%d presented), at most %d awaited" % (max(errors.values()), ", ".join("%s %.1f" % e for e in errors.items()),
                                                 frame, asked, answered, presented, most_awaited))


def sway_command(as_user, client_env, work):
    """swaymsg on sway's IPC socket in work, as a function of the command's words."""
    ipc = [n for n in os.listdir(work) if n.startswith("sway-ipc.")]
    if not ipc:
        fail("no sway IPC socket")
    return lambda *command: subprocess.run(as_user + ["swaymsg", "-s", os.path.join(work, ipc[0])] + list(command),
                                           env=client_env, check=True, stdout=subprocess.DEVNULL, timeout=20)


def ended_well(player, work, tag, what, allowed=()):
    """The run ends with exit 0 and the closing lines, its standard error (the
    protocol log aside) empty but for the lines allowed."""
    try:
        code = player.wait(timeout=20)
    except subprocess.TimeoutExpired:
        fail(what + " did not end the run")
    said = [line for line in open(os.path.join(work, tag + "err")).read().splitlines() if not LOG_LINE.match(line)]
    if code != 0:
        fail("%s: exit code %d: %r" % (what, code, said[-20:]))
    if open(os.path.join(work, tag + "out")).read() != CLOSING:
        fail("%s: standard output is %r" % (what, open(os.path.join(work, tag + "out")).read()))
    if [line for line in said if line not in allowed]:
        fail("%s: standard error is %r" % (what, said))


def endings_phase(first, start_player, compositor, key, screenshot, shows_frame, as_user, client_env, work):
    swaymsg = sway_command(as_user, client_env, work)
    log = lambda tag: open(os.path.join(work, tag + "err")).read().splitlines()
    ended = []
    # The window closed (sway's kill asks the window to close) while the intro plays.
    wait_for(lambda: shows_frame("playing", SHARP_PICTURE), 20, "no picture in the window")
    swaymsg("kill")
    ended_well(first, work, "", "closing the window")
    ended.append("the window closed")
    # SIGTERM while the intro plays.
    player = start_player("term-")
    wait_for(lambda: shows_frame("playing", SHARP_PICTURE), 20, "no picture in the second window")
    zeltogram = child_pid(player.pid, "zeltogram")
    if zeltogram is None:
        fail("no zeltogram process")
    os.kill(zeltogram, signal.SIGTERM)
    ended_well(player, work, "term-", "SIGTERM")
    ended.append("SIGTERM")
    # The compositor gone on the text screen, after a key ended the intro. (Last:
    # SDL 2.26 crashes in a client that starts once the virtual keyboard that last
    # typed is gone, the seat's keyboard then having no keymap.)
    player = start_player("gone-")
    wait_for(lambda: shows_frame("playing", SHARP_PICTURE), 20, "no picture in the third window")
    wait_for(lambda: any(KEYBOARD_ENTERED.search(line) for line in log("gone-")), 20,
             "the keyboard never entered the window")
    key("space")
    wait_for(lambda: open(os.path.join(work, "gone-out")).read() == CLOSING, 20, "the key did not end the intro")
    wait_for(lambda: text_screen_shown(screenshot("text.png").crop(SHARP_PICTURE)), 20, "no text screen")
    compositor.terminate()
    ended_well(player, work, "gone-", "the compositor's end", ("zeltogram: the display's connection was lost; ending",))
    ended.append("the compositor gone on the text screen")
    print("ok: endings under sway, each with exit 0 and the closing lines: " + ", ".join(ended))


def hidden_phase(player, screenshot, shows_frame, said, as_user, client_env, work):
    path = lambda name: os.path.join(work, name)
    swaymsg = sway_command(as_user, client_env, work)
    wait_for(lambda: shows_frame("window", SHARP_PICTURE), 20, "no picture in the window: %r" % said())
    commits = lambda: sum(1 for line in open(path("err")).read().splitlines() if COMMIT.search(line))
    swaymsg("move", "container", "to", "workspace", "2")
    wait_for(lambda: not shows_frame("hidden", SHARP_PICTURE), 20, "the window was not hidden")
    # No frames come: the intro plays on by the clock, committing frame after frame.
    before = commits()
    wait_for(lambda: commits() >= before + 100, 20, "the hidden window's intro stood still")
    swaymsg("workspace", "2")
    log = lambda: open(path("err")).read().splitlines()
    shown_at = len(paced_commits(log()))
    band = (SHARP_PICTURE[0], BAND[0] * 720 // 200, SHARP_PICTURE[2], BAND[1] * 720 // 200)
    previous = [screenshot("band.png").crop(band)]

    def band_moved():
        now = screenshot("band.png").crop(band)
        moved = ImageChops.difference(previous[0], now).getbbox() is not None
        previous[0] = now
        return moved
    wait_for(band_moved, 20, "the band did not move once the window was shown")

    # The compositor's frames come again: its frames pace the commits once more, a
    # second's worth in a row (on the clock none is asked for, but a few watched).
    def paced_again():
        run = longest = 0
        for came in paced_commits(log())[shown_at:]:
            run = run + 1 if came else 0
            longest = max(longest, run)
        return longest >= 60
    wait_for(paced_again, 20, "the compositor's frames did not pace the commits again once the window was shown")
    swaymsg("workspace", "1")
    wait_for(lambda: not shows_frame("hidden", SHARP_PICTURE), 20, "the window was not hidden")
    zeltogram = child_pid(player.pid, "zeltogram")
    if zeltogram is None:
        fail("no zeltogram process")
    sent = time.monotonic()
    os.kill(zeltogram, signal.SIGINT)
    code = player.wait(timeout=20)
    took = time.monotonic() - sent
    if code != 0:
        fail("exit code %d: %r" % (code, said()[-20:]))
    if open(path("out")).read() != CLOSING:
        fail("standard output is %r" % open(path("out")).read())
    if said() not in ([], ["zeltogram: the display did not answer; ending without it"]):
        fail("standard error is %r" % said())
    print("ok: hidden under sway, the intro went on with the window hidden, moved and was paced by frames again once "
          "shown; SIGINT while hidden "
          "ended it in %.0f ms" % (took * 1000))


def main():
    mode, zeltogram, capture = sys.argv[1], os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])
    if mode in ("keys", "hidden", "endings"):
        sway_main(mode, zeltogram, capture)
        return
    present, options, paced, stopped = MODES[mode]
    picture_box = WHOLE_PICTURE if "whole" in options else SHARP_PICTURE
    for tool in ("cage", "grim", "Xwayland"):
        if shutil.which(tool) is None:
            print(tool + " is not installed")
            sys.exit(SKIP)
    data = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "data")
    # As root, the compositor and everything in it run as nobody, in a folder of
    # its own; otherwise as the caller.
    as_user = []
    work = tempfile.mkdtemp(prefix="zeltogram-wayland-")
    os.chmod(work, 0o700)
    if os.geteuid() == 0:
        nobody = pwd.getpwnam("nobody")
        os.chown(work, nobody.pw_uid, nobody.pw_gid)
        as_user = ["runuser", "-u", "nobody", "--"]
    path = lambda name: os.path.join(work, name)
    # cage runs this, which runs zeltogram and tells its process and exit code.
    with open(path("run.py"), "w") as run:
        run.write("import subprocess, sys\n"
                  "with open(%r, 'w') as out, open(%r, 'w') as err:\n"
                  "    p = subprocess.Popen(sys.argv[1:], cwd=%r, stdin=subprocess.DEVNULL, stdout=out, stderr=err)\n"
                  "    open(%r, 'w').write(str(p.pid))\n"
                  "    open(%r, 'w').write(str(p.wait()))\n"
                  % (path("out"), path("err"), data, path("pid"), path("rc")))
    os.chmod(path("run.py"), 0o644)
    env = compositor_environment(work)
    player_env = ["env", "SDL_VIDEODRIVER=wayland", "ZELTOGRAM_PRESENT=" + present]
    if paced:
        player_env.append("WAYLAND_DEBUG=client")
    compositor = subprocess.Popen(as_user + ["cage", "--", "/usr/bin/python3", path("run.py")] + player_env +
                                  [zeltogram, "--host", "window", "--fullscreen"] + options, env=env,
                                  stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=open(path("cage.log"), "w"))
    try:
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not os.path.exists(path("pid")):
            if compositor.poll() is not None:
                print("cage did not start: " + open(path("cage.log")).read()[-400:])
                sys.exit(SKIP)
            time.sleep(0.05)
        if not os.path.exists(path("pid")):
            fail("cage did not start zeltogram")
        pid = int(open(path("pid")).read())
        sockets = [n for n in os.listdir(work) if n.startswith("wayland-") and not n.endswith(".lock")]
        if not sockets:
            fail("no compositor socket in the runtime folder")
        shot_env = dict(env, WAYLAND_DISPLAY=sockets[0])

        def screenshot(name):
            subprocess.run(as_user + ["grim", path(name)], env=shot_env, check=True, timeout=20)
            return Image.open(path(name)).convert("RGB")

        errors = []
        # The picture has come once the bars are black and the picture is lit.
        shot = None

        def playing():
            nonlocal shot
            shot = screenshot("shot.png")
            return shot.size == OUTPUT and shot.crop(picture_box).getbbox() is not None and \
                shot.crop((0, 0, picture_box[0], OUTPUT[1])).getbbox() is None
        wait_for(playing, 20, "no picture on the output: " + open(path("err")).read()[-2000:])
        time.sleep(0.5)
        first_shot = screenshot("first.png")
        # Black all round the picture.
        for bar in ((0, 0, OUTPUT[0], picture_box[1]), (0, picture_box[3], OUTPUT[0], OUTPUT[1]),
                    (0, 0, picture_box[0], OUTPUT[1]), (picture_box[2], 0, OUTPUT[0], OUTPUT[1])):
            if bar[2] > bar[0] and bar[3] > bar[1] and first_shot.crop(bar).getbbox() is not None:
                fail("the bar %s is not black" % (bar,))
        first = first_shot.crop(picture_box)
        time.sleep(0.3)
        second = screenshot("second.png").crop(picture_box)

        # The shots are the frame's own 320 x 200.
        ref, still = still_rows(capture, data, work)
        if "whole" in options:
            # Each VGA pixel a block of one colour: the average over each block is
            # its every pixel.
            for name, picture in (("first", first), ("second", second)):
                box = picture.resize(ref.size, Image.BOX).resize(picture.size, Image.NEAREST)
                if ImageChops.difference(box, picture).getbbox() is not None:
                    fail("%s screenshot: not every VGA pixel is one whole block" % name)
        for name, picture in (("first", first), ("second", second)):
            error = still_error(picture, ref, still)
            if error > 12:
                fail("%s screenshot: the still rows' mean error is %.1f against the shot" % (name, error))
            errors.append(error)
        # The message comes in from the right a few seconds in; then the band moves
        # between any two screenshots.
        high = picture_box[3] - picture_box[1]
        band = (picture_box[0], picture_box[1] + BAND[0] * high // 200, picture_box[2],
                picture_box[1] + BAND[1] * high // 200)
        previous = screenshot("band.png").crop(band)

        def band_moved():
            nonlocal previous
            now = screenshot("band.png").crop(band)
            moved = previous.getbbox() is not None and ImageChops.difference(previous, now).getbbox() is not None
            previous = now
            return moved
        wait_for(band_moved, 20, "the band did not move")

        if stopped:
            # No frames for a second: the band moves again once they come back.
            cage = cage_pid(compositor.pid)
            if cage is None:
                fail("no cage process")
            os.kill(cage, signal.SIGSTOP)
            time.sleep(1)
            go_on(compositor.pid, cage)
            previous = screenshot("band.png").crop(band)
            wait_for(band_moved, 20, "the band did not move after the compositor went on")
            # And none while the stop comes.
            os.kill(cage, signal.SIGSTOP)
            time.sleep(0.5)

        # A stop ends the run within a tenth of a second on an idle machine (the
        # time is printed); the limit leaves room for a loaded one, where a run that
        # waits on the compositor never ends at all.
        sent = time.monotonic()
        os.kill(pid, signal.SIGINT)
        wait_for(lambda: os.path.exists(path("rc")) and open(path("rc")).read() != "", 10, "SIGINT did not end it")
        took = time.monotonic() - sent
        if stopped:
            go_on(compositor.pid, cage)
        if open(path("rc")).read() != "0":
            fail("exit code %s: %s" % (open(path("rc")).read(), open(path("err")).read()[-3000:]))
        if open(path("out")).read() != CLOSING:
            fail("standard output is %r" % open(path("out")).read())
        log = open(path("err")).read().splitlines()
        said = "".join(line + "\n" for line in log if not LOG_LINE.match(line))
        # A compositor slow to answer on a busy machine may have had its connection
        # cut for the stop (the window host's watchdog), which says so; nothing else.
        if said not in ("", "zeltogram: the display did not answer; ending without it\n"):
            fail("standard error is %r" % said[-3000:])
        if paced:
            checked, modes = check_pacing(log, "--pace" in options)
        compositor.wait(timeout=20)
    finally:
        if stopped and compositor.poll() is None:
            go_on(compositor.pid, cage_pid(compositor.pid))
        if compositor.poll() is None:
            compositor.kill()
            compositor.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("ok: %s under cage (%s path%s), still rows' mean error at most %.1f, SIGINT ended it in %.0f ms"
          % (mode, present, "".join(" " + o for o in options), max(errors), took * 1000))
    if paced:
        print("%d commits each made once the compositor's frame for the one before had come" % checked)
        for output, width, height, millihertz in modes:
            print("the host read output %s's mode: %s x %s at %s mHz" % (output, width, height, millihertz))


main()
