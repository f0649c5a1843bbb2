#!/usr/bin/python3
# slow_link.py ZELTOGRAM PICTURE RATE DELAY_MS [SECONDS [check]]: plays the terminal's side
# of a slow link to zeltogram's terminal host. The host runs on a pseudo-terminal
# of 160 x 50 cells of 6 x 13 pixels; this script reads what it writes at RATE
# bytes a second, and answers its questions as xterm does (device attributes,
# colour registers, the status report after each frame), each answer DELAY_MS
# after the question was read. PICTURE is what ZELTOGRAM_TERMINAL forces:
# truecolor, 256, 16, ascii, sixel or kitty (the last two answered as a terminal
# with that graphics). After SECONDS (8 by default) of play it types a key and
# reads on until the closing lines. Prints one line of JSON:
#   frames_per_second  frames read (status requests) a second, from 2 s on
#   key_ms             from the key written to the closing lines read
#   frame_bytes        the bytes read in the play over the frames read in it
#   bytes_per_second   the bytes read a second in the play
#   queued_first, queued_last  the most bytes waiting in the pseudo-terminal in
#                      the first and the last third of the play
#   exit               the host's exit code
# With "check" (the test), it also exits 1 unless frames came, the key ended the
# intro with its closing lines and exit code 0, and the bytes waiting late in the
# play are no more than early on and a frame: what a slow link gets is fewer
# frames, never a backlog. No timing is checked: bench/slow_link.sh does that.
import fcntl
import json
import os
import select
import signal
import struct
import sys
import termios
import time

COLUMNS, ROWS, CELL_WIDTH, CELL_HEIGHT = 160, 50, 6, 13
CLOSING = b"This intro was released"
STATUS_REQUEST = b"\x1b[5n"
ATTRIBUTES_REQUEST = b"\x1b[c"
REGISTERS_REQUEST = b"\x1b[?1;1;0S"
KITTY_QUERY = b"\x1b_Gi=7311,"
TICK = 0.002
WARM_UP = 2.0


def attributes(picture):
    # xterm -ti vt340 has sixel (4); plain xterm does not.
    return b"\x1b[?63;1;2;4;6;9;15;16;22;28c" if picture == "sixel" else b"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"


def main():
    zeltogram, picture, rate, delay = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]) / 1000
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 8.0
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX", "COLORTERM")}
    env.update(TERM="xterm-256color", LANG="C.UTF-8", ZELTOGRAM_TERMINAL=picture)
    env.pop("LC_ALL", None)
    pid, master = os.forkpty()
    if pid == 0:
        os.execve(zeltogram, [zeltogram, "--host", "terminal"], env)
    fcntl.ioctl(master, termios.TIOCSWINSZ,
                struct.pack("HHHH", ROWS, COLUMNS, COLUMNS * CELL_WIDTH, ROWS * CELL_HEIGHT))
    os.kill(pid, signal.SIGWINCH)

    start = time.monotonic()
    consumed = 0          # the link's allowance spent so far: bytes read, and idle time
    read_at = []          # (when, bytes) of each read
    tail = b""            # the last bytes read, for a sequence split between reads
    answers = []          # (when, bytes) still to write
    frames = []           # when each status request was read
    queued = []           # (when, bytes waiting)
    key_at = None
    closing_at = None
    exit_code = None
    seen = b""            # everything after the key, for the closing lines
    while True:
        now = time.monotonic()
        elapsed = now - start
        # What the link lets through by now.
        allowed = int(rate * elapsed) - consumed
        if allowed > 0:
            ready, _, _ = select.select([master], [], [], 0)
            if ready:
                try:
                    waiting = struct.unpack("i", fcntl.ioctl(master, termios.FIONREAD, b"\0\0\0\0"))[0]
                except OSError:
                    waiting = 0
                queued.append((elapsed, waiting))
                try:
                    data = os.read(master, min(allowed, 65536))
                except OSError:
                    data = b""
                if not data:
                    break
                consumed += len(data)
                read_at.append((elapsed, len(data)))
                window = tail + data
                for request, answer in ((STATUS_REQUEST, b"\x1b[0n"), (ATTRIBUTES_REQUEST, attributes(picture)),
                                        (REGISTERS_REQUEST, b"\x1b[?1;0;1024S"),
                                        (KITTY_QUERY, b"\x1b_Gi=7311;OK\x1b\\\x1b_Gi=7311,r=1;OK\x1b\\" if picture == "kitty" else b"")):
                    at = window.find(request, 0)
                    while at >= 0:
                        if at + len(request) > len(tail):  # not counted with the last read
                            if answer:
                                answers.append((now + delay, answer))
                            if request == STATUS_REQUEST:
                                frames.append(elapsed)
                        at = window.find(request, at + 1)
                tail = window[-16:]
                if key_at is not None and closing_at is None:
                    seen += data
                    if CLOSING in seen:
                        closing_at = time.monotonic()
            else:
                # Nothing to read: the link is idle, and its allowance does not pile up
                # (counted as spent; never as bytes read).
                consumed = max(consumed, int(rate * elapsed) - int(rate * TICK))
        for when, answer in [a for a in answers if a[0] <= now]:
            os.write(master, answer)
        answers = [a for a in answers if a[0] > now]
        if key_at is None and elapsed >= seconds:
            os.write(master, b"q")
            key_at = time.monotonic()
        if closing_at is not None or (key_at is not None and now - key_at > 10):
            break
        time.sleep(TICK)
    # Read what is left, unhurried, and the exit status.
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            exit_code = os.waitstatus_to_exitcode(status)
            break
        if select.select([master], [], [], 0.05)[0]:
            try:
                os.read(master, 65536)
            except OSError:
                pass
    if exit_code is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    play = [t for t in frames if WARM_UP <= t < seconds]
    span = seconds - WARM_UP
    third = span / 3
    first = [q for t, q in queued if WARM_UP <= t < WARM_UP + third]
    last = [q for t, q in queued if seconds - third <= t < seconds]
    play_bytes = sum(n for t, n in read_at if WARM_UP <= t < seconds)
    result = {
        "picture": picture, "rate": rate, "delay_ms": delay * 1000,
        "frames_per_second": round(len(play) / span, 2),
        "key_ms": round((closing_at - key_at) * 1000, 1) if closing_at and key_at else None,
        "frame_bytes": int(play_bytes / max(len(play), 1)),
        "bytes_per_second": int(play_bytes / span),
        "queued_first": max(first, default=0), "queued_last": max(last, default=0),
        "exit": exit_code,
    }
    print(json.dumps(result))
    if len(sys.argv) > 6 and sys.argv[6] == "check":
        faults = []
        if not play:
            faults.append("no frames")
        if result["key_ms"] is None:
            faults.append("no closing lines after the key")
        if exit_code != 0:
            faults.append("exit code %s" % exit_code)
        if result["queued_last"] > max(result["queued_first"], 4096) + result["frame_bytes"]:
            faults.append("the backlog grew")
        for fault in faults:
            print("FAIL: " + fault)
        sys.exit(1 if faults else 0)


main()
