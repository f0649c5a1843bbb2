#!/usr/bin/python3
# real_terminal_check.py MODE ZELTOGRAM: plays the intro in a real terminal and
# checks what a person would see. MODE is one of
#   sixel     xterm as a VT340, under a fresh Xvfb
#   kitty     kitty (software OpenGL), under a fresh Xvfb
#   xterm     plain xterm, no COLORTERM: 24-bit colour found by asking, half blocks
#   tmux24    tmux, COLORTERM=truecolor: half blocks in 24-bit colour
#   tmuxasked tmux, no COLORTERM, TERM=screen-256color: 24-bit colour found by asking
#   tmux256   tmux, --terminal 256: half blocks in 256 colours
#   ascii     tmux with LANG=C: background-coloured spaces
# Each waits until past frame 700 (10 s at 70.086 Hz), takes a screenshot or a
# pane capture, and checks that the picture is there at 4:3 within 3 % with black
# bars and glyph pixels in the band (rows 25 to 56); then presses a key and checks
# the two closing lines, exit code 0 and `stty -a` unchanged. Exit 0 on success,
# 77 when the terminal cannot run here (ctest counts that as skipped). Each runs
# once: the host waits for the terminal's answers as long as a loaded machine needs.
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

CLOSING = ["This intro was released on 25th October of 1993.", "ZELTOGRAM, your look at the future!"]
PAST_FRAME_700 = 11.5  # seconds from start: the probe, the start-up, then 700 frames
SKIP = 77


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


# What each terminal's frames must hold: the graphics protocol's start, or 24-bit
# colour characters.
PICTURE_START = {"kitty": "\x1b_Ga=T,", "sixel": "\x1bP0;1;0q", "xterm": "38;2;"}


def shape_ok(width, height):
    return abs(width / height - 4 / 3) <= 0.03 * 4 / 3


class NotYet(Exception):
    """The screen does not show the message yet: a terminal starved of the
    processor draws behind what the host sent it."""


def check_picture(pixels, width, height, what):
    """pixels(x, y) -> (r, g, b) over a width x height grid of square pixels."""
    black = (0, 0, 0)
    xs = [x for x in range(width) if any(pixels(x, y) != black for y in range(0, height, 2))]
    ys = [y for y in range(height) if any(pixels(x, y) != black for x in range(0, width, 2))]
    if not xs or not ys:
        fail(what + ": no picture")
    left, right, top, bottom = min(xs), max(xs) + 1, min(ys), max(ys) + 1
    w, h = right - left, bottom - top
    print("%s: picture %dx%d at %d,%d in %dx%d, shape %.4f" % (what, w, h, left, top, width, height, w / h))
    if not shape_ok(w, h):
        fail("%s: the picture is %dx%d, not 4:3 within 3 %%" % (what, w, h))
    # The bars beside (or above and below) the picture: black.
    bar = [(x, y) for x in list(range(0, left)) + list(range(right, width)) for y in range(0, height, 3)]
    bar += [(x, y) for y in list(range(0, top)) + list(range(bottom, height)) for x in range(0, width, 3)]
    if bar and sum(pixels(x, y) != black for x, y in bar) > len(bar) // 100:
        fail(what + ": the bars are not black")
    # Glyph pixels in the band: its background is a dark blue, the letters bright.
    band_top, band_bottom = top + h * 25 // 200, top + h * 57 // 200
    band = [pixels(x, y) for y in range(band_top, band_bottom) for x in range(left, right)]
    bright = sum(1 for r, g, b in band if min(r, g, b) >= 150)
    print("%s: %d of %d band pixels bright" % (what, bright, len(band)))
    if bright < len(band) // 100:
        raise NotYet(what + ": no glyph pixels in the band")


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
                    elif 30 <= p <= 37 or 40 <= p <= 47:
                        pass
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
        print("tmux is not installed")
        sys.exit(SKIP)
    socket = os.path.join(work, "tmux.sock")
    env = {"COLORTERM": "truecolor", "LANG": "C.UTF-8"}
    if mode == "tmuxasked":
        env = {"TERM": "screen-256color", "LANG": "C.UTF-8"}
    if mode == "tmux256":
        env = {"TERM": "screen-256color", "LANG": "C.UTF-8", "ZELTOGRAM_TERMINAL": "256"}
    if mode == "ascii":
        env = {"COLORTERM": "truecolor", "LANG": "C", "LC_ALL": "C"}
    settings = " ".join("%s=%s" % kv for kv in env.items())
    inner = ("stty -a > before; env -u COLORTERM -u LC_ALL -u ZELTOGRAM_TERMINAL %s %s; echo $? > code; "
             "stty -a > after; sleep 60" % (settings, zeltogram))
    tmux = ["tmux", "-S", socket, "-f", "/dev/null"]
    subprocess.run(tmux + ["new-session", "-d", "-x", "160", "-y", "50", "-s", "z", "sh", "-c", inner], cwd=work,
                   check=True)
    try:
        time.sleep(PAST_FRAME_700)
        capture = subprocess.run(tmux + ["capture-pane", "-e", "-p", "-t", "z"], capture_output=True, text=True,
                                 check=True).stdout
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
        width = max(len(r) for r in cells)
        # A cell is taken as twice as tall as wide, as the host takes it without
        # pixel sizes: two square pixels a cell, one above the other.
        def pixel(x, y):
            row = cells[y // 2]
            if x >= len(row):
                return (0, 0, 0)
            return row[x][y % 2]
        try:
            check_picture(pixel, width, 2 * len(cells), mode)
        except NotYet as late:
            fail(str(late))
        subprocess.run(tmux + ["send-keys", "-t", "z", "q"], check=True)
        wait_for(os.path.join(work, "after"))
        screen = subprocess.run(tmux + ["capture-pane", "-p", "-t", "z"], capture_output=True, text=True,
                                check=True).stdout.split("\n")
        if screen[:2] != CLOSING:
            fail("the screen after the end starts %r" % screen[:3])
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)


def wait_for(path, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            time.sleep(0.2)
            return
        time.sleep(0.1)
    fail("the program did not end after the key")


def start_xvfb(work):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-br",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            fail("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def run_x(mode, zeltogram, work):
    program = "kitty" if mode == "kitty" else "xterm"
    if shutil.which(program) is None or shutil.which("Xvfb") is None:
        print(program + " or Xvfb is not installed")
        sys.exit(SKIP)
    server, display = start_xvfb(work)
    env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1", LANG="C.UTF-8")
    for name in ("ZELTOGRAM_TERMINAL", "TMUX", "COLORTERM"):
        env.pop(name, None)
    # script(1) keeps everything the program writes, to find the closing lines in.
    # Without a display the program takes the terminal, not a window.
    inner = ("stty -a > before; script -q -f -e -c 'env -u DISPLAY -u WAYLAND_DISPLAY %s; echo $? > code' typescript; "
             "stty -a > after; sleep 60"
             % zeltogram)
    if mode == "sixel":
        command = ["xterm", "-ti", "vt340", "-b", "0", "-geometry", "160x50+0+0", "-e", "sh", "-c", inner]
    elif mode == "xterm":
        command = ["xterm", "-b", "0", "-geometry", "160x50+0+0", "-e", "sh", "-c", inner]
    else:
        command = ["kitty", "--config", "NONE", "-o", "remember_window_size=no", "-o", "initial_window_width=1280",
                   "-o", "initial_window_height=800", "-o", "window_padding_width=0", "sh", "-c", inner]
    terminal = subprocess.Popen(command, cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # The time counts from when the terminal has started its shell, which a
        # loaded machine may take seconds to do.
        started = time.time() + 30
        while not os.path.exists(os.path.join(work, "typescript")) and time.time() < started:
            if terminal.poll() is not None:
                break
            time.sleep(0.1)
        time.sleep(PAST_FRAME_700)
        if terminal.poll() is not None or not os.path.exists(os.path.join(work, "typescript")):
            print(program + " could not run here")
            sys.exit(SKIP)
        typescript = open(os.path.join(work, "typescript"), "rb").read().decode("utf-8", "replace")
        if PICTURE_START[mode] not in typescript:
            fail("%s: no %r in what the host wrote: it did not take the terminal's answers" % (mode, PICTURE_START[mode]))
        shot = os.path.join(work, "shot.png")
        window = subprocess.run(["xdotool", "search", "--sync", "--class", program], env=env, capture_output=True,
                                text=True, timeout=10).stdout.split()[0]
        geometry = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True).stdout
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", geometry).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", geometry).group(1))
        w = int(re.search(r"Width:\s+(\d+)", geometry).group(1))
        h = int(re.search(r"Height:\s+(\d+)", geometry).group(1))
        # The host has sent the frames (the typescript holds them); the screen may
        # show them later, while the terminal catches up.
        deadline = time.time() + 20
        while True:
            subprocess.run(["import", "-window", "root", shot], env=env, check=True)
            image = Image.open(shot).convert("RGB").crop((x, y, x + w, y + h))
            data = image.load()
            try:
                check_picture(lambda px, py: data[px, py], w, h, mode)
                break
            except NotYet as late:
                if time.time() > deadline:
                    fail(str(late))
                time.sleep(1)
        if mode == "xterm":
            distinct = len(set(image.getdata()))
            print("xterm: %d distinct colours on the screen" % distinct)
            if distinct <= 256:
                fail("xterm: %d colours, no more than 256" % distinct)
        # In kitty, whose keyboard protocol reports every key, Shift alone counts.
        key = "shift" if mode == "kitty" else "space"
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", key], env=env, check=True, timeout=10)
        wait_for(os.path.join(work, "after"))
        log = open(os.path.join(work, "typescript"), "rb").read().decode("utf-8", "replace")
        left = log.rfind("\x1b[?1049l")
        if left < 0 or CLOSING[0] not in log[left:] or CLOSING[1] not in log[left:]:
            fail("the closing lines are not on the normal screen: %r" % log[left:][-200:])
        if mode == "kitty" and "a=d,d=I,i=7310" not in log[left - 200:left]:
            fail("the image was not deleted on the way out: %r" % log[left - 400:left + 20])
        if mode == "kitty" and ("\x1b[>11u" not in log or "\x1b[<u" not in log[left - 200:left]):
            fail("the keyboard protocol was not asked for, or not given back")
    finally:
        terminal.kill()
        terminal.wait()
        server.kill()
        server.wait()


def main():
    mode, zeltogram = sys.argv[1], os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="zg-real-terminal-")
    try:
        if mode in ("sixel", "kitty", "xterm"):
            run_x(mode, zeltogram, work)
        else:
            run_tmux(mode, zeltogram, work)
        code = open(os.path.join(work, "code")).read().strip()
        if code != "0":
            fail("exit code " + code)
        if open(os.path.join(work, "before")).read() != open(os.path.join(work, "after")).read():
            fail("stty -a differs after the run")
        print(mode + ": ok")
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
