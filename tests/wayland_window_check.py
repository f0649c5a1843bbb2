#!/usr/bin/python3
# wayland_window_check.py PRESENT ZELTOGRAM CAPTURE: the window under SDL's Wayland
# driver, in a compositor of the test's own: cage with its headless back end and
# software rendering, run as an ordinary user (wlroots refuses root; as root, the
# user nobody), with a runtime folder of its own. PRESENT is the way of drawing
# (ZELTOGRAM_PRESENT: surface or renderer). zeltogram plays on the whole output;
# grim's screenshots of it must show CAPTURE's --shot of a frame in the rows that
# do not scroll (mean error at most 12 a channel), the band
# must move between two screenshots, and SIGINT must end the run (within ten
# seconds, for a loaded machine; the time it took is printed) with exit 0 and the
# closing lines. Exit 0 on success, 77 when the compositor
# cannot run here (ctest counts that as skipped).
import os
import pwd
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
PICTURE = (160, 0, 1120, 720)  # 4:3 on it, between bars
BAND = (20, 61)  # the frame rows that scroll, with a margin either side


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


def main():
    present, zeltogram, capture = sys.argv[1], os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])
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
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": work, "WLR_BACKENDS": "headless",
           "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1", "HOME": work}
    # The sanitized build's settings reach it too, but for its leak check: SDL
    # unloads the Wayland and EGL libraries before the process ends, so what they
    # keep can no longer be told by library (the X11 tests check the host's own).
    if "UBSAN_OPTIONS" in os.environ:
        env["UBSAN_OPTIONS"] = os.environ["UBSAN_OPTIONS"]
    env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    player_env = ["env", "SDL_VIDEODRIVER=wayland", "ZELTOGRAM_PRESENT=" + present]
    compositor = subprocess.Popen(as_user + ["cage", "--", "/usr/bin/python3", path("run.py")] + player_env +
                                  [zeltogram, "--host", "window", "--fullscreen"], env=env, stdin=subprocess.DEVNULL,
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
            return shot.size == OUTPUT and shot.crop(PICTURE).getbbox() is not None and \
                shot.crop((0, 0, PICTURE[0], OUTPUT[1])).getbbox() is None
        wait_for(playing, 20, "no picture on the output: " + open(path("err")).read())
        time.sleep(0.5)
        first = screenshot("first.png").crop(PICTURE)
        time.sleep(0.3)
        second = screenshot("second.png").crop(PICTURE)

        # The shots are the frame's own 320 x 200; each screenshot is brought to it
        # by averaging the pixels over each of the frame's. The rows still from
        # frame to frame are those two shots far apart show alike: not the band, and
        # not the rows in the colours that cycle.
        subprocess.run([capture, "--frames", "200", "--shot", "150:" + path("ref.png"), "--shot",
                        "180:" + path("later.png")], cwd=data, check=True, stdout=subprocess.DEVNULL, timeout=60)
        ref = Image.open(path("ref.png")).convert("RGB")
        later = Image.open(path("later.png")).convert("RGB")
        width, height = ref.size
        row = lambda image, y: image.crop((0, y, width, y + 1))
        still = [y for y in range(height) if ImageChops.difference(row(ref, y), row(later, y)).getbbox() is None]
        if len(still) < height // 2:
            fail("only %d rows of the shot are still" % len(still))
        first, second = (p.resize(ref.size, Image.BOX) for p in (first, second))
        for name, picture in (("first", first), ("second", second)):
            total = 0
            for y in still:
                total += sum(ImageStat.Stat(ImageChops.difference(row(picture, y), row(ref, y))).mean) / 3
            error = total / len(still)
            if error > 12:
                fail("%s screenshot: the still rows' mean error is %.1f against the shot" % (name, error))
            errors.append(error)
        # The message comes in from the right a few seconds in; then the band moves
        # between any two screenshots.
        band = (PICTURE[0], BAND[0] * 720 // 200, PICTURE[2], BAND[1] * 720 // 200)
        previous = screenshot("band.png").crop(band)

        def band_moved():
            nonlocal previous
            now = screenshot("band.png").crop(band)
            moved = previous.getbbox() is not None and ImageChops.difference(previous, now).getbbox() is not None
            previous = now
            return moved
        wait_for(band_moved, 20, "the band did not move")

        # A stop ends the run within a tenth of a second on an idle machine (the
        # time is printed); the limit leaves room for a loaded one, where a run that
        # waits on the compositor never ends at all.
        sent = time.monotonic()
        os.kill(pid, signal.SIGINT)
        wait_for(lambda: os.path.exists(path("rc")) and open(path("rc")).read() != "", 10, "SIGINT did not end it")
        took = time.monotonic() - sent
        if open(path("rc")).read() != "0":
            fail("exit code %s: %s" % (open(path("rc")).read(), open(path("err")).read()[-3000:]))
        if open(path("out")).read() != CLOSING:
            fail("standard output is %r" % open(path("out")).read())
        # A compositor slow to answer on a busy machine may have had its connection
        # cut for the stop (the window host's watchdog), which says so; nothing else.
        if open(path("err")).read() not in ("", "zeltogram: the display did not answer; ending without it\n"):
            fail("standard error is %r" % open(path("err")).read())
        compositor.wait(timeout=20)
    finally:
        if compositor.poll() is None:
            compositor.kill()
            compositor.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("ok: %s path under cage, still rows' mean error at most %.1f, SIGINT ended it in %.0f ms"
          % (present, max(errors), took * 1000))


main()
