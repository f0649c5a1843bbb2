#!/usr/bin/python3
# screenshot_key_check.py MODE ZELTOGRAM CAPTURE: plays the intro where a person
# watches it, presses F12 twice while it plays, then q, and checks what F12 kept.
# MODE is one of
#   window    the window, under a fresh Xvfb; standard error to a file
#   tmux      the terminal host in tmux; standard error is the terminal, so the
#             lines naming the files come after the closing lines
#   xterm     the terminal host in xterm under a fresh Xvfb, F12 a key of the X
#             server's keyboard; standard error to a file
#   clip      the window: Shift+F12 after ten seconds, which must leave in the
#             pictures folder an MP4 of the last 700 frames, 1600 x 1200, each
#             frame the one --video of the line's command writes, while the intro
#             goes on and ends with q
#   clipterm  the terminal host in tmux: Shift+F12 after two seconds, a clip of as
#             many frames as have played, its line after the closing lines
# Each F12 must leave two PNG files in the XDG pictures folder and one line on
# standard error naming them with the frame's number: each equal, byte for byte,
# to CAPTURE's --shot of that frame at its size, the large one the small one's
# pixels in 5 x 6 blocks as Pillow reads them. The frames
# of the second press are the intro's own, as without the first; q then ends it
# with the closing lines and exit code 0. Exit 0 on success, 77 when the display
# or terminal cannot run here (ctest counts that as skipped). In the window each
# F12 also names the file in the window's title for a moment.
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

CLOSING = ["This intro was released on 25th October of 1993.", "ZELTOGRAM, your look at the future!"]
KEPT = re.compile(r"^zeltogram: frame (\d+) kept in (\S+) and (\S+)$")
NOTICE = re.compile(r"^zeltogram - frame \d+ kept: zeltogram-frame-\d+\.png$")
SKIP = 77


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_for(path, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return
        time.sleep(0.05)
    fail("%s did not appear" % path)


def start_xvfb():
    if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
        print("Xvfb or xdotool is not installed")
        sys.exit(SKIP)
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        xvfb.kill()
        print("Xvfb did not start")
        sys.exit(SKIP)
    return xvfb, ":" + number.decode().strip()


@contextlib.contextmanager
def window_player(zeltogram, work, env):
    """The intro in a window on an Xvfb of its own, focused: yields the player, an
    xdotool caller on that display and the window's id; the server ends with it."""
    xvfb, display = start_xvfb()
    env = dict(env, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SDL_VIDEODRIVER", None)
    try:
        with open(os.path.join(work, "out"), "w") as out, open(os.path.join(work, "err"), "w") as err:
            player = subprocess.Popen([zeltogram, "--host", "window"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                      stdout=out, stderr=err)
        xdo = lambda *args: subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True,
                                           timeout=30)
        window = xdo("search", "--sync", "--name", "^zeltogram$").stdout.split()
        if not window:
            fail("no window")
        xdo("windowfocus", "--sync", window[0])
        yield player, xdo, window[0]
    finally:
        xvfb.kill()
        xvfb.wait()


def end_through_text_screen(player, xdo, work):
    """q ends the intro; the window then shows the text screen until the next key.
    Gives the exit code."""
    xdo("key", "q")
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and player.poll() is None:
        if open(os.path.join(work, "out")).read().split("\n")[:2] == CLOSING:
            break
        time.sleep(0.1)
    xdo("key", "space")
    return player.wait(timeout=20)


def run_window(zeltogram, work, env):
    with window_player(zeltogram, work, env) as (player, xdo, window):
        for pause in (1.0, 1.5):
            time.sleep(pause)
            xdo("key", "F12")
            # The sign that it was kept is in the title, outside the picture (the
            # files are compared with --shot below).
            deadline = time.monotonic() + 10
            title = ""
            while time.monotonic() < deadline and not NOTICE.match(title):
                title = xdo("getwindowname", window).stdout.strip()
                time.sleep(0.05)
            if not NOTICE.match(title):
                fail("after F12 the window's title is %r" % title)
        time.sleep(0.5)
        code = end_through_text_screen(player, xdo, work)
    if code != 0:
        fail("exit code %d" % code)
    if open(os.path.join(work, "out")).read().split("\n")[:2] != CLOSING:
        fail("the closing lines are missing")
    return open(os.path.join(work, "err")).read().split("\n")


def run_tmux(zeltogram, work, env):
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        sys.exit(SKIP)
    socket = os.path.join(work, "tmux.sock")
    tmux = ["tmux", "-S", socket, "-f", "/dev/null"]
    settings = " ".join("%s='%s'" % (k, env[k]) for k in ("HOME", "XDG_PICTURES_DIR"))
    inner = "env %s COLORTERM=truecolor LANG=C.UTF-8 %s --host terminal; echo $? > code; sleep 60" % (
        settings, zeltogram)
    subprocess.run(tmux + ["new-session", "-d", "-x", "250", "-y", "50", "-s", "z", "sh", "-c", inner], cwd=work,
                   check=True)
    try:
        for pause in (2.0, 1.5):
            time.sleep(pause)
            subprocess.run(tmux + ["send-keys", "-t", "z", "F12"], check=True)
        time.sleep(0.5)
        subprocess.run(tmux + ["send-keys", "-t", "z", "q"], check=True)
        wait_for(os.path.join(work, "code"))
        screen = subprocess.run(tmux + ["capture-pane", "-J", "-p", "-t", "z"], capture_output=True, text=True,
                                check=True).stdout.split("\n")
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
    code = open(os.path.join(work, "code")).read().strip()
    if code != "0":
        fail("exit code " + code)
    lines = [line.rstrip() for line in screen]
    if lines[:2] != CLOSING:
        fail("the screen after the end is %r" % lines[:5])
    return lines[2:4]


def run_xterm(zeltogram, work, env):
    if shutil.which("xterm") is None:
        print("xterm is not installed")
        sys.exit(SKIP)
    xvfb, display = start_xvfb()
    env = dict(env, DISPLAY=display, LANG="C.UTF-8")
    for name in ("ZELTOGRAM_TERMINAL", "TMUX", "COLORTERM", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(name, None)
    # Without a display the program takes the terminal, not a window.
    inner = "env -u DISPLAY %s --host terminal 2> err; echo $? > code; sleep 60" % zeltogram
    terminal = subprocess.Popen(["xterm", "-b", "0", "-geometry", "160x50+0+0", "-e", "sh", "-c", inner], cwd=work,
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        xdo = lambda *args: subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True,
                                           timeout=30)
        window = xdo("search", "--sync", "--class", "xterm").stdout.split()
        if not window or terminal.poll() is not None:
            print("xterm could not run here")
            sys.exit(SKIP)
        xdo("windowfocus", "--sync", window[0])
        for pause in (2.0, 1.5):
            time.sleep(pause)
            xdo("key", "F12")
        time.sleep(0.5)
        xdo("key", "q")
        wait_for(os.path.join(work, "code"))
    finally:
        terminal.kill()
        terminal.wait()
        xvfb.kill()
        xvfb.wait()
    code = open(os.path.join(work, "code")).read().strip()
    if code != "0":
        fail("exit code " + code)
    return open(os.path.join(work, "err")).read().split("\n")


CLIP = re.compile(r"^zeltogram: the last ten seconds at frame (\d+) going to (\S+) \(made again by: "
                  r"zeltogram-capture (.*)\)$")


def frame_sums(video):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-f", "framemd5", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, text=True, check=True).stdout
    return [line.split(", ")[-1] for line in out.split("\n") if line and not line.startswith("#")]


def run_clip(zeltogram, capture, work, env, pictures):
    if shutil.which("ffmpeg") is None:
        print("ffmpeg is not installed")
        sys.exit(SKIP)
    with window_player(zeltogram, work, env) as (player, xdo, _):
        time.sleep(10.5)
        xdo("key", "shift+F12")
        # The intro goes on while the clip is made; then q ends it.
        deadline = time.monotonic() + 60
        clip = None
        while time.monotonic() < deadline and clip is None:
            found = [CLIP.match(line) for line in open(os.path.join(work, "err")).read().split("\n")]
            found = [m for m in found if m]
            if found and os.path.exists(found[0].group(2)):
                clip = found[0]
            time.sleep(0.2)
        if player.poll() is not None:
            fail("the intro ended after Shift+F12 (exit code %r)" % player.returncode)
        code = end_through_text_screen(player, xdo, work)
    if clip is None:
        fail("Shift+F12 made no clip: %r" % open(os.path.join(work, "err")).read())
    if code != 0:
        fail("exit code %d" % code)
    frame, video = int(clip.group(1)), clip.group(2)
    if os.path.dirname(video) != pictures or os.path.basename(video) != "zeltogram-clip-%d.mp4" % frame:
        fail("the clip is %s" % video)
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height,nb_read_frames", "-of", "csv=p=0", video],
                           capture_output=True, text=True, check=True).stdout.strip()
    if probe != "1600,1200,700":
        fail("the clip at frame %d is %s (width, height, frames)" % (frame, probe))
    # The command of the line makes the same frames again.
    again = os.path.join(work, "again.mp4")
    command = "%s %s" % (capture, clip.group(3).replace(video, again))
    subprocess.run(["sh", "-c", command], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if frame_sums(again) != frame_sums(video):
        fail("the line's command does not make the clip's frames again")
    print("clip at frame %d: %s, 700 frames" % (frame, video))
    os.remove(video)


def run_clip_terminal(zeltogram, work, env, pictures):
    if shutil.which("tmux") is None or shutil.which("ffprobe") is None:
        print("tmux or ffprobe is not installed")
        sys.exit(SKIP)
    socket = os.path.join(work, "tmux.sock")
    tmux = ["tmux", "-S", socket, "-f", "/dev/null"]
    settings = " ".join("%s='%s'" % (k, env[k]) for k in ("HOME", "XDG_PICTURES_DIR"))
    inner = "env %s COLORTERM=truecolor LANG=C.UTF-8 %s --host terminal; echo $? > code; sleep 60" % (
        settings, zeltogram)
    subprocess.run(tmux + ["new-session", "-d", "-x", "250", "-y", "50", "-s", "z", "sh", "-c", inner], cwd=work,
                   check=True)
    try:
        time.sleep(2.0)
        subprocess.run(tmux + ["send-keys", "-t", "z", "S-F12"], check=True)
        deadline = time.monotonic() + 40
        # The clip is written beside its name and appears under it when whole.
        while time.monotonic() < deadline and not [n for n in os.listdir(pictures) if n.endswith(".mp4")]:
            time.sleep(0.2)
        if os.path.exists(os.path.join(work, "code")):
            fail("the intro ended after Shift+F12")
        subprocess.run(tmux + ["send-keys", "-t", "z", "q"], check=True)
        wait_for(os.path.join(work, "code"))
        screen = subprocess.run(tmux + ["capture-pane", "-J", "-p", "-t", "z"], capture_output=True, text=True,
                                check=True).stdout.split("\n")
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
    code = open(os.path.join(work, "code")).read().strip()
    if code != "0":
        fail("exit code " + code)
    lines = [line.rstrip() for line in screen]
    if lines[:2] != CLOSING:
        fail("the screen after the end is %r" % lines[:5])
    clip = CLIP.match(lines[2])
    if not clip:
        fail("after the closing lines: %r" % lines[2:4])
    frame, video = int(clip.group(1)), clip.group(2)
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height,nb_read_frames", "-of", "csv=p=0", video],
                           capture_output=True, text=True, check=True).stdout.strip()
    # Fewer than ten seconds have played: the clip holds all of them.
    if not 0 < frame < 700 or probe != "1600,1200,%d" % frame:
        fail("the clip at frame %d is %s (width, height, frames)" % (frame, probe))
    print("clip at frame %d: %s, %d frames" % (frame, video, frame))


def check_kept(lines, capture, work, pictures):
    kept = [KEPT.match(line) for line in lines if line.startswith("zeltogram: frame")]
    if len(kept) != 2 or None in kept:
        fail("F12 twice gave these lines: %r" % lines)
    frames = [int(k.group(1)) for k in kept]
    if not frames[0] < frames[1]:
        fail("the frames kept are %r" % frames)
    for k in kept:
        frame, raw, blocks = int(k.group(1)), k.group(2), k.group(3)
        if os.path.dirname(raw) != pictures or os.path.dirname(blocks) != pictures:
            fail("not in the pictures folder: %s %s" % (raw, blocks))
        for kept_file, size in ((raw, "320x200"), (blocks, "1600x1200")):
            reference = os.path.join(work, "reference-%d-%s.png" % (frame, size))
            subprocess.run([capture, "--frames", str(frame + 1), "--shot", "%d:%s" % (frame, reference),
                            "--shot-size", size], check=True, stdout=subprocess.DEVNULL)
            if open(kept_file, "rb").read() != open(reference, "rb").read():
                fail("frame %d: %s is not what --shot --shot-size %s writes" % (frame, kept_file, size))
        small, large = Image.open(raw), Image.open(blocks)
        if small.info.get("aspect") != (6, 5):
            fail("%s: pHYs %r, not 6 by 5" % (raw, small.info.get("aspect")))
        if large.mode != "P" or large.size != (1600, 1200) or large.getpalette() != small.getpalette():
            fail("%s is %s %r" % (blocks, large.mode, large.size))
        if large.tobytes() != small.resize((1600, 1200), Image.NEAREST).tobytes():
            fail("%s is not the frame in 5 x 6 blocks" % blocks)
        print("frame %d kept: %s, %s" % (frame, raw, blocks))
    if sorted(os.listdir(pictures)) != sorted(os.path.basename(k.group(g)) for k in kept for g in (2, 3)):
        fail("the pictures folder holds %r" % os.listdir(pictures))


def main():
    mode, zeltogram, capture = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    work = tempfile.mkdtemp(prefix="zg-screenshot-")
    try:
        pictures = os.path.join(work, "pics")
        os.mkdir(pictures)
        env = dict(os.environ, HOME=work, XDG_PICTURES_DIR=pictures)
        if mode in ("clip", "clipterm"):
            if mode == "clip":
                run_clip(zeltogram, capture, work, env, pictures)
            else:
                run_clip_terminal(zeltogram, work, env, pictures)
            print(mode + ": ok")
            return
        run = {"window": run_window, "tmux": run_tmux, "xterm": run_xterm}[mode]
        lines = run(zeltogram, work, env)
        check_kept(lines, capture, work, pictures)
        print(mode + ": ok")
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
