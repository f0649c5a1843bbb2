#!/usr/bin/python3
# real_terminal_check.py MODE ZELTOGRAM CAPTURE: plays the intro in a real terminal
# and judges what a person would see there against CAPTURE's (zeltogram-capture)
# shot of the frame. The X terminals each run under an Xvfb of their own with no
# window manager; MODE is one of
#   xterm      plain xterm, no COLORTERM: 24-bit half blocks found by asking
#   vt340      xterm as a VT340 at 80 x 24: sixel
#   vt340wide  xterm as a VT340 at 200 x 75, an image wider than its largest
#              sixel image (1000 x 1000): sixel scaled down to fit
#   kitty      kitty (software OpenGL): kitty graphics
#   konsole    Konsole: kitty graphics without frame edits
#   mlterm     mlterm: sixel
#   st         st (stterm): 24-bit half blocks, though it says nothing of them
#   alacritty  alacritty (software OpenGL): 24-bit half blocks
#   xfce4      xfce4-terminal (VTE): 24-bit half blocks
#   urxvt      rxvt-unicode: 256-colour half blocks (it maps 24-bit colour down)
#   zutty      zutty (software OpenGL): 24-bit half blocks, though it says nothing
#   qterminal  qterminal: 24-bit half blocks
#   tmuxxterm  tmux inside xterm: 24-bit half blocks
#   tmuxkitty  tmux inside kitty: 24-bit half blocks
# and, read from tmux's own record of its pane (no X at all):
#   tmux24     COLORTERM=truecolor: half blocks in 24-bit colour
#   tmuxasked  no COLORTERM, TERM=screen-256color: 24-bit colour found by asking
#   tmux256    --terminal 256: half blocks in 256 colours
#   ascii      LANG=C: background-coloured spaces
# An X terminal is judged on two screenshots 0.7 s apart, once the message is in
# the band: the picture found on the screen at 4:3, the mean colour error of its
# still rows (the title, the sunset and the hills: rows that no frame changes)
# against the shot, both averaged to 80 x 50, no more than the mode's bound; the
# band (rows 25 to 56) changed between the two; then a key, the two closing lines
# on the normal screen, exit code 0 and `stty -a` unchanged, and nothing the
# terminal cannot take written on the way out. Exit 0 on success, 77 when the
# terminal cannot run here (ctest counts that as skipped).
#
# Everything it starts gets an environment made here, never the caller's: its own
# X server or none, its own home, XDG folders and runtime folder, TERM as the
# terminal sets it.
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops

CLOSING = ["This intro was released on 25th October of 1993.", "ZELTOGRAM, your look at the future!"]
SKIP = 77
BAND = (25, 57)  # frame rows of the scrolling band
# Pictures are compared at 80 x 50, four frame pixels a point: coarser than any
# terminal's picture at 160 x 50 cells (half blocks there show at most 160 x 100),
# so each point is the average of the same part of the frame on both sides.
COMPARED = (80, 50)
# Seconds of the intro by which the message is in the band (frame 400 is at 5.7 s).
MESSAGE_IN = 6.5
# The still rows' mean colour error allowed: a pixel picture shows the frame's own
# pixels; half blocks average two pixels a cell.
PIXEL_BOUND = 12
HALF_BLOCK_BOUND = 16
# A terminal of 256 colours is judged against the shot in the nearest of them.
PALETTE_256_BOUND = 16


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def skip(message):
    print("SKIP: " + message)
    sys.exit(SKIP)


# What each X terminal is: the program, how it runs a command, what its frames
# must hold (the picture kind the host chose) and the bound on the error.
def terminal_command(mode, inner, work):
    # What runs in the terminal, as a script: no quoting to survive.
    script = os.path.join(work, "inner.sh")
    with open(script, "w") as f:
        f.write(inner + "\n")
    sh = ["sh", script]
    kitty = ["kitty", "--config", "NONE", "-o", "remember_window_size=no", "-o", "initial_window_width=1280",
             "-o", "initial_window_height=800", "-o", "window_padding_width=0"]
    table = {
        "xterm": (["xterm", "-b", "0", "-geometry", "160x50+0+0", "-e"] + sh, "38;2;", HALF_BLOCK_BOUND),
        "vt340": (["xterm", "-ti", "vt340", "-b", "0", "-geometry", "80x24+0+0", "-e"] + sh, "\x1bP0;1;0q",
                  PIXEL_BOUND),
        "vt340wide": (["xterm", "-ti", "vt340", "-b", "0", "-geometry", "200x75+0+0", "-e"] + sh, "\x1bP0;1;0q",
                      PIXEL_BOUND),
        "kitty": (kitty + sh, "\x1b_Ga=f,", PIXEL_BOUND),
        "konsole": (["konsole", "--nofork", "--hide-menubar", "--hide-tabbar", "-e"] + sh, "\x1b_Ga=T,", PIXEL_BOUND),
        "mlterm": (["mlterm", "-geometry", "160x50+0+0", "-e"] + sh, "\x1bP0;1;0q", PIXEL_BOUND),
        "st": (["stterm", "-g", "160x50+0+0", "-e"] + sh, "38;2;", HALF_BLOCK_BOUND),
        "alacritty": (["alacritty", "-o", "window.dimensions.columns=160", "-o", "window.dimensions.lines=50",
                       "-e"] + sh, "38;2;", HALF_BLOCK_BOUND),
        "xfce4": (["xfce4-terminal", "--disable-server", "--hide-menubar", "--hide-toolbar", "--hide-scrollbar",
                   "--geometry", "160x50+0+0", "-x"] + sh, "38;2;",
                  HALF_BLOCK_BOUND),
        "urxvt": (["urxvt", "-geometry", "160x50+0+0", "-e"] + sh, "38;5;", PALETTE_256_BOUND),
        "zutty": (["zutty", "-geometry", "160x50", "-font", "DejaVuSansMono", "-e"] + sh, "38;2;", HALF_BLOCK_BOUND),
        # qterminal wants a session bus: one of its own.
        "qterminal": (["dbus-run-session", "--", "qterminal", "-e", "sh " + script], "38;2;",
                      HALF_BLOCK_BOUND),
    }
    if mode in ("tmuxxterm", "tmuxkitty"):
        # tmux of its own (socket, no configuration) in the terminal; the intro in it.
        outer = ["tmux", "-S", os.path.join(work, "tmux.sock"), "-f", "/dev/null", "new-session"] + sh + [
            ";", "set-option", "status", "off"]
        if mode == "tmuxxterm":
            return ["xterm", "-b", "0", "-geometry", "160x50+0+0", "-e"] + outer, "38;2;", HALF_BLOCK_BOUND
        return kitty + outer, "38;2;", HALF_BLOCK_BOUND
    return table[mode]


def own_environment(work, display=None):
    """An environment of the test's own: nothing of the caller's but PATH."""
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "runtime")
    for folder in (home, runtime):
        os.makedirs(folder, mode=0o700, exist_ok=True)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LANG": "C.UTF-8",
           "XDG_RUNTIME_DIR": runtime, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
           "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
           "XDG_STATE_HOME": os.path.join(home, ".local/state"), "TERM": "xterm-256color"}
    if display is not None:
        env.update(DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1", QT_QPA_PLATFORM="xcb", NO_AT_BRIDGE="1")
    return env


def start_xvfb(screen):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-br",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stderr=subprocess.DEVNULL,
                              env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            fail("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def in_256_colours(image):
    """image with each pixel the nearest of the xterm 256 colours (16 to 255)."""
    palette = [xterm_256_rgb(i) for i in range(16, 256)]
    cache = {}

    def nearest(pixel):
        if pixel not in cache:
            cache[pixel] = min(palette, key=lambda c: sum((a - b) ** 2 for a, b in zip(c, pixel)))
        return cache[pixel]

    out = image.copy()
    out.putdata([nearest(p) for p in image.getdata()])
    return out


def reference(capture, work, colours_256=False):
    """The shot of frame 400 and the still rows (those no frame from 400 to 460
    changes), at the size pictures are compared at."""
    shots = [os.path.join(work, "shot%d.png" % f) for f in (400, 430, 460)]
    args = [capture]
    for frame, shot in zip((400, 430, 460), shots):
        args += ["--shot", "%d:%s" % (frame, shot)]
    subprocess.run(args + ["--frames", "461"], check=True, capture_output=True, env=own_environment(work),
                   cwd=work, timeout=60)
    images = [Image.open(s).convert("RGB") for s in shots]
    still = [y for y in range(200) if not (BAND[0] <= y < BAND[1]) and all(
        images[0].crop((0, y, 320, y + 1)).tobytes() == other.crop((0, y, 320, y + 1)).tobytes()
        for other in images[1:])]
    # A row of the compared picture is still when every frame row under it is.
    step = 200 // COMPARED[1]
    still_small = [y for y in range(COMPARED[1]) if all(step * y + k in still for k in range(step))]
    shot = in_256_colours(images[0].resize((160, 100), Image.BOX)) if colours_256 else images[0]
    return shot.resize(COMPARED, Image.BOX), still_small


def dark(pixel):
    return max(pixel) <= 16


def find_picture(image):
    """The box of the picture: grown from the screen's brightest region's middle
    until the line outside each edge is black (the bars, the terminal's
    background)."""
    width, height = image.size
    small = image.resize((width // 4, height // 4), Image.BOX)
    data = small.load()
    w, h = small.size
    lit = [(x, y) for y in range(h) for x in range(w) if not dark(data[x, y])]
    if not lit:
        return None
    xs = sorted(x for x, _ in lit)
    ys = sorted(y for _, y in lit)
    cx, cy = xs[len(xs) // 2], ys[len(ys) // 2]
    left, right, top, bottom = cx, cx + 1, cy, cy + 1

    def lit_share(points):
        points = list(points)
        return sum(1 for x, y in points if 0 <= x < w and 0 <= y < h and not dark(data[x, y])) / max(len(points), 1)

    grown = True
    while grown:
        grown = False
        span_x = range(left, right)
        span_y = range(top, bottom)
        if left > 0 and lit_share((left - 1, y) for y in span_y) > 0.02:
            left -= 1
            grown = True
        if right < w and lit_share((right, y) for y in span_y) > 0.02:
            right += 1
            grown = True
        if top > 0 and lit_share((x, top - 1) for x in span_x) > 0.02:
            top -= 1
            grown = True
        if bottom < h and lit_share((x, bottom) for x in span_x) > 0.02:
            bottom += 1
            grown = True
    # Back to full resolution. The terminal's own bars (a tool bar, a scroll bar:
    # light grey lines) taken off the edges, then the box refined to the first and
    # last lit lines.
    box = [max(left * 4 - 4, 0), max(top * 4 - 4, 0), min(right * 4 + 4, width), min(bottom * 4 + 4, height)]
    full = image.load()

    def chrome(points):
        points = list(points)
        grey = sum(1 for x, y in points if min(full[x, y]) >= 150 and max(full[x, y]) - min(full[x, y]) <= 24)
        return grey >= 0.6 * max(len(points), 1)

    while box[1] < box[3] and chrome((x, box[1]) for x in range(box[0], box[2], 2)):
        box[1] += 1
    while box[3] > box[1] and chrome((x, box[3] - 1) for x in range(box[0], box[2], 2)):
        box[3] -= 1
    while box[0] < box[2] and chrome((box[0], y) for y in range(box[1], box[3], 2)):
        box[0] += 1
    while box[2] > box[0] and chrome((box[2] - 1, y) for y in range(box[1], box[3], 2)):
        box[2] -= 1
    # The run of lit columns (rows) through the middle: a frame line or a scroll
    # bar apart from the picture is left out.
    def lit_run(lines, middle, share):
        lit_lines = [share(k) > 0.1 for k in lines]
        if not any(lit_lines):
            return None
        k = min(range(len(lines)), key=lambda i: (not lit_lines[i], abs(lines[i] - middle)))
        first = last = k
        while first > 0 and lit_lines[first - 1]:
            first -= 1
        while last + 1 < len(lines) and lit_lines[last + 1]:
            last += 1
        return lines[first], lines[last] + 1

    def column_share(x):
        points = range(box[1], box[3], 2)
        return sum(1 for y in points if not dark(full[x, y])) / max(len(points), 1)

    def row_share(y):
        points = range(box[0], box[2], 2)
        return sum(1 for x in points if not dark(full[x, y])) / max(len(points), 1)

    columns = lit_run(list(range(box[0], box[2])), (box[0] + box[2]) // 2, column_share)
    rows = lit_run(list(range(box[1], box[3])), (box[1] + box[3]) // 2, row_share)
    if columns is None or rows is None:
        return None
    return (columns[0], rows[0], columns[1], rows[1])


def still_error(picture, expected, still):
    a = picture.load()
    b = expected.load()
    total = 0
    for y in still:
        for x in range(COMPARED[0]):
            total += sum(abs(p - q) for p, q in zip(a[x, y], b[x, y]))
    return total / (3 * COMPARED[0] * len(still))


def band_change(first, second):
    step = 200 // COMPARED[1]
    band = (0, (BAND[0] + step - 1) // step, COMPARED[0], BAND[1] // step)
    diff = ImageChops.difference(first.crop(band), second.crop(band)).convert("L")
    changed = sum(1 for v in diff.getdata() if v > 24)
    return changed / ((band[2] - band[0]) * (band[3] - band[1]))


def screenshot(display, path, env):
    subprocess.run(["import", "-display", display, "-window", "root", path], env=env, check=True, timeout=20,
                   capture_output=True)
    return Image.open(path).convert("RGB")


def wait_for(path, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            time.sleep(0.2)
            return
        time.sleep(0.1)
    fail("the program did not end after the key")


def check_typescript(mode, log, picture_start):
    """What the host wrote: the picture it chose, and a way out with nothing left
    open."""
    if picture_start not in log:
        kinds = [k for k in ("\x1b_Ga=f,", "\x1b_Ga=T,", "\x1bP0;1;0q", "38;2;", "38;5;") if k in log]
        fail("%s: no %r in what the host wrote (it wrote %r)" % (mode, picture_start, kinds))
    left = log.rfind("\x1b[?1049l")
    if left < 0 or CLOSING[0] not in log[left:] or CLOSING[1] not in log[left:]:
        fail("the closing lines are not on the normal screen: %r" % log[left:][-200:])
    # The synchronized updates begun and ended alike, no string terminator without
    # its string.
    if log.count("\x1b[?2026h") != log.count("\x1b[?2026l"):
        fail("%d synchronized updates begun, %d ended" % (log.count("\x1b[?2026h"), log.count("\x1b[?2026l")))
    stray = re.sub(r"\x1b[P_\]][^\x1b]*(\x1b[^\\][^\x1b]*)*\x1b\\", "", log)
    if "\x1b\\" in stray:
        at = stray.find("\x1b\\")
        fail("a string terminator with no string open: %r" % stray[max(at - 60, 0):at + 10])


def run_x(mode, zeltogram, capture, work):
    global COMPARED
    if mode == "qterminal":
        # Its window keeps its own small size (about 70 x 23 cells) whatever its
        # settings say: compared at 40 x 25, coarser than its half blocks.
        COMPARED = (40, 25)
    program = {"vt340": "xterm", "vt340wide": "xterm", "st": "stterm", "xfce4": "xfce4-terminal",
               "tmuxxterm": "xterm", "tmuxkitty": "kitty"}.get(mode, mode)
    for needed in (program, "Xvfb", "dbus-run-session", "import", "xdotool", "script") + (("tmux",) if mode.startswith("tmux") else ()):
        if shutil.which(needed) is None:
            skip(needed + " is not installed")
    expected, still = reference(capture, work, colours_256=mode == "urxvt")
    # Room for 160 x 50 cells of any of their fonts.
    server, display = start_xvfb("1920x1200x24")
    env = own_environment(work, display)
    # script(1) keeps everything the program writes, to judge its bytes by; the
    # program gets neither the display nor anything else of the terminal's but its
    # TERM and what the terminal set for it.
    # stty -g: the settings, without the window size a terminal may still be setting;
    # taken once the terminal has had a moment to set up its side (VTE sets its
    # settings after the shell has started).
    inner = ("sleep 0.5; stty -g > %(w)s/before; script -q -f -e -c 'env -u DISPLAY -u WAYLAND_DISPLAY %(z)s 2>%(w)s/errors;"
             " echo $? > %(w)s/code' %(w)s/typescript; stty -g > %(w)s/after; sleep 60" % {"w": work, "z": zeltogram})
    command, picture_start, bound = terminal_command(mode, inner, work)
    if mode == "konsole":
        # Its window without the tool bar, which would frame the picture in grey.
        config = os.path.join(env["XDG_CONFIG_HOME"])
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "konsolerc"), "w") as rc:
            rc.write("[MainWindow][Toolbar mainToolBar]\nHidden=true\n\n[MainWindow][Toolbar sessionToolbar]\n"
                     "Hidden=true\n\n[KonsoleWindow]\nShowMenuBarByDefault=false\n")
    if mode == "qterminal":
        # A window about 160 x 50 cells, without its menu and tab bars.
        config = os.path.join(env["XDG_CONFIG_HOME"], "qterminal.org")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "qterminal.ini"), "w") as ini:
            ini.write("[General]\nMenuVisible=false\nHideTabBarWithOneTab=true\nScrollbarPosition=0\n"
                      "SaveSizeOnExit=false\nSavePosOnExit=false\n\n[MainWindow]\nsize=@Size(1290 860)\n"
                      "pos=@Point(0 0)\n")
    terminal_log = open(os.path.join(work, "terminal.log"), "wb")
    terminal = subprocess.Popen(command, cwd=work, env=env, stdout=terminal_log, stderr=subprocess.STDOUT,
                                start_new_session=True)
    try:
        typescript = os.path.join(work, "typescript")
        deadline = time.time() + 30
        while not os.path.exists(typescript) and time.time() < deadline:
            if terminal.poll() is not None:
                break
            time.sleep(0.1)
        if terminal.poll() is not None or not os.path.exists(typescript):
            print(open(os.path.join(work, "terminal.log"), "rb").read().decode("utf-8", "replace")[-2000:])
            skip(program + " could not run here")
        began = time.time()
        time.sleep(MESSAGE_IN + 1.0)  # the questions' wait at most, then the intro
        shots = []
        for k in range(2):
            if k:
                time.sleep(0.7)
            shots.append(screenshot(display, os.path.join(work, "screen%d.png" % k), env))
        box = find_picture(shots[1])
        if box is None:
            fail("%s: no picture on the screen" % mode)
        w, h = box[2] - box[0], box[3] - box[1]
        if mode == "urxvt" and w / h > 4 / 3:
            # In 256 colours the night sky at the top is black: the picture is
            # taken to be 4:3 up from its bottom.
            box = (box[0], max(box[3] - round(w * 3 / 4), 0), box[2], box[3])
            h = box[3] - box[1]
        print("%s: picture %dx%d at %d,%d, shape %.3f (4:3 is 1.333)" % (mode, w, h, box[0], box[1], w / h))
        # A terminal that tells nobody its cell's pixels gets half blocks in cells
        # taken as twice as tall as wide.
        if abs(w / h - 4 / 3) > 0.08 * 4 / 3:
            fail("%s: the picture is %dx%d, not 4:3 within 8 %%" % (mode, w, h))
        pictures = [s.crop(box).resize(COMPARED, Image.BOX) for s in shots]
        pictures[1].save(os.path.join(work, "picture.png"))
        error = still_error(pictures[1], expected, still)
        moved = band_change(pictures[0], pictures[1])
        print("%s: still rows' mean colour error %.1f (bound %d) over %d of %d rows; band changed %.0f %%" % (
            mode, error, bound, len(still), COMPARED[1], 100 * moved))
        if error > bound:
            fail("%s: the still rows' colours are off by %.1f, over %d" % (mode, error, bound))
        if moved < 0.02:
            fail("%s: the band did not move between two screenshots 0.7 s apart" % mode)
        # The key where the pointer is: with no window manager, focus follows it.
        cx, cy = box[0] + w // 2, box[1] + h // 2
        subprocess.run(["xdotool", "mousemove", str(cx), str(cy)], env=env, check=True, timeout=10)
        key = "shift" if mode == "kitty" else "space"
        subprocess.run(["xdotool", "key", key], env=env, check=True, timeout=10)
        logged_before_key = len(open(os.path.join(work, "terminal.log"), "rb").read())
        wait_for(os.path.join(work, "after"))
        log = open(typescript, "rb").read().decode("utf-8", "replace")
        check_typescript(mode, log, picture_start)
        errors = open(os.path.join(work, "errors"), "rb").read().decode("utf-8", "replace")
        if errors.strip():
            print("%s: the host said: %s" % (mode, errors.strip()))
        if mode == "kitty":
            # From the key on: the questions at the start ask what kitty may not know.
            said = open(os.path.join(work, "terminal.log"), "rb").read()[logged_before_key:].decode("utf-8", "replace")
            complaints = [line for line in said.splitlines() if "error" in line.lower()]
            if complaints:
                fail("kitty logged: %s" % "; ".join(complaints[:3]))
        print("%s: %.1f s from the terminal's start to the key" % (mode, time.time() - began))
    finally:
        try:
            os.killpg(terminal.pid, 9)
        except ProcessLookupError:
            pass
        terminal.wait()
        terminal_log.close()
        server.kill()
        server.wait()
        if mode.startswith("tmux"):
            subprocess.run(["tmux", "-S", os.path.join(work, "tmux.sock"), "kill-server"], capture_output=True,
                           env=own_environment(work))


def xterm_256_rgb(index):
    if index < 16:
        return (0, 0, 0)
    if index >= 232:
        v = 8 + 10 * (index - 232)
        return (v, v, v)
    levels = [0, 95, 135, 175, 215, 255]
    i = index - 16
    return (levels[i // 36], levels[i // 6 % 6], levels[i % 6])


def pane_cells(text):
    """The cells of a `tmux capture-pane -e -p` as rows of (upper, lower) colours."""
    rows = []
    for line in text.split("\n"):
        fg, bg = None, None
        cells = []
        i = 0
        while i < len(line):
            if line[i] == "\x1b":
                m = re.match(r"\x1b\[([0-9;:]*)m", line[i:])
                if not m:
                    i += 1
                    continue
                params = [int(p) if p else 0 for p in re.split("[;:]", m.group(1))]
                k = 0
                while k < len(params):
                    p = params[k]
                    if p == 0:
                        fg = bg = None
                    elif p in (38, 48) and k + 1 < len(params) and params[k + 1] == 2:
                        colour = tuple(params[k + 2:k + 5])
                        k += 4
                        fg, bg = (colour, bg) if p == 38 else (fg, colour)
                    elif p in (38, 48) and k + 1 < len(params) and params[k + 1] == 5:
                        colour = xterm_256_rgb(params[k + 2])
                        k += 2
                        fg, bg = (colour, bg) if p == 38 else (fg, colour)
                    elif p == 39:
                        fg = None
                    elif p == 49:
                        bg = None
                    k += 1
                i += len(m.group(0))
                continue
            ch = line[i]
            none = (0, 0, 0)
            f, b = fg or none, bg or none
            cells.append({"\u2580": (f, b), "\u2584": (b, f), "\u2588": (f, f)}.get(ch, (b, b)))
            i += 1
        rows.append(cells)
    return rows


def run_tmux(mode, zeltogram, work):
    if shutil.which("tmux") is None:
        skip("tmux is not installed")
    socket = os.path.join(work, "tmux.sock")
    settings = {"tmux24": {"COLORTERM": "truecolor", "LANG": "C.UTF-8"},
                "tmuxasked": {"TERM": "screen-256color", "LANG": "C.UTF-8"},
                "tmux256": {"TERM": "screen-256color", "LANG": "C.UTF-8", "ZELTOGRAM_TERMINAL": "256"},
                "ascii": {"COLORTERM": "truecolor", "LANG": "C", "LC_ALL": "C"}}[mode]
    inner = ("stty -a > before; env %s %s; echo $? > code; stty -a > after; sleep 60"
             % (" ".join("%s=%s" % kv for kv in settings.items()), zeltogram))
    env = own_environment(work)
    tmux = ["tmux", "-S", socket, "-f", "/dev/null"]
    subprocess.run(tmux + ["new-session", "-d", "-x", "160", "-y", "50", "-s", "z", "sh", "-c", inner], cwd=work,
                   check=True, env=env)
    try:
        time.sleep(MESSAGE_IN + 1.5)
        capture = subprocess.run(tmux + ["capture-pane", "-e", "-p", "-t", "z"], capture_output=True, text=True,
                                 check=True, env=env).stdout
        if mode == "ascii" and any(ch in capture for ch in "\u2580\u2584\u2588"):
            fail("half blocks without UTF-8")
        if mode == "tmux256" and ";2;" in capture:
            fail("24-bit colour in 256-colour mode")
        if mode in ("tmux24", "tmuxasked") and "38;2;" not in capture and "48;2;" not in capture:
            fail("no 24-bit colour")
        cells = pane_cells(capture)[:50]
        if mode in ("tmux24", "tmuxasked"):
            distinct = set(colour for row in cells for cell in row for colour in cell)
            print("%s: %d distinct colours" % (mode, len(distinct)))
            if len(distinct) <= 256:
                fail("%d colours, no more than 256" % len(distinct))
        lit = [(x, y) for y, row in enumerate(cells) for x, cell in enumerate(row) if cell != ((0, 0, 0), (0, 0, 0))]
        if not lit:
            fail("no picture in the pane")
        subprocess.run(tmux + ["send-keys", "-t", "z", "q"], check=True, env=env)
        wait_for(os.path.join(work, "after"))
        screen = subprocess.run(tmux + ["capture-pane", "-p", "-t", "z"], capture_output=True, text=True,
                                check=True, env=env).stdout.split("\n")
        if screen[:2] != CLOSING:
            fail("the screen after the end starts %r" % screen[:3])
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True, env=env)


# What runs under CI=true: the quicker half, one of each kind of picture's path.
CI_MODES = ("xterm", "vt340wide", "st", "tmuxxterm", "tmux24", "tmuxasked", "tmux256", "ascii")


def main():
    mode, zeltogram = sys.argv[1], os.path.abspath(sys.argv[2])
    if os.environ.get("CI") == "true" and os.environ.get("ZG_ALL_TERMINALS") != "1" and mode not in CI_MODES:
        skip("%s runs in the long mode only (ZG_ALL_TERMINALS=1)" % mode)
    capture = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    work = tempfile.mkdtemp(prefix="zg-real-terminal-")
    try:
        if mode in ("tmux24", "tmuxasked", "tmux256", "ascii"):
            run_tmux(mode, zeltogram, work)
        else:
            run_x(mode, zeltogram, capture, work)
        code = open(os.path.join(work, "code")).read().strip()
        if code != "0":
            fail("exit code " + code)
        if open(os.path.join(work, "before")).read() != open(os.path.join(work, "after")).read():
            fail("stty -a differs after the run")
        print(mode + ": ok")
    finally:
        if os.environ.get("ZG_KEEP_REAL_TERMINAL"):
            print("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


main()
