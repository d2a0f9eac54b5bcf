#!/usr/bin/python3
"""Start-up time and peak memory of two programs, measured from outside.

usage: bench_startup.py OUT_DIR RUNS SETTLE NAME=PROGRAM... (each PROGRAM a
JSON object: "command", a list of arguments, and "splash", true for a program
that shows a start-up picture of its own before the game's first frame)

Runs inside one X server ($DISPLAY). Each run starts a program with a fresh
HOME, polls the X server until a top-level window of that process
(_NET_WM_PID) is mapped and shows a frame that is not black (at least
MIN_LIT of its pixels not black), and takes the time from just before the
exec to the start of that poll, and the processor time read then (a program
that draws on after its first frame is not charged for the look itself).
For a program with a splash the game's first frame is the first lit one
that differs from the splash (in at least MIN_CHANGED of a sample of
pixels); both times are kept. VmHWM (peak resident memory) is read from /proc at that
moment and again after SETTLE seconds; then the program is ended. One warm-up
run of each program is not counted (the files are then in the page cache for
both, and each program's cache folder, Mesa's shader cache included, is
filled unless KES_BENCH_SHADER_CACHE is "cold"); the counted runs alternate which program goes first. Prints one line a
run and the medians, and writes the first frame each program showed as
OUT_DIR/NAME.png.
"""
import json
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from Xlib import X, display, error

POLL_SECONDS = 0.005
TIMEOUT_SECONDS = 60.0
# A window that only a cursor or a stray line lights is not a frame yet.
MIN_LIT = 0.01
MIN_CHANGED = 0.01
# Every SAMPLE_STEP-th pixel is compared against the splash.
SAMPLE_STEP = 13
# "warm": each program's cache folder ($XDG_CACHE_HOME, where Mesa keeps its
# shader cache) outlives its runs; "cold": every run starts with an empty one.
SHADER_CACHE = os.environ.get("KES_BENCH_SHADER_CACHE", "warm")
if SHADER_CACHE not in ("warm", "cold"):
    sys.exit("KES_BENCH_SHADER_CACHE must be warm or cold, not %r" % SHADER_CACHE)


def proc_status(pid):
    """VmHWM and VmRSS in KiB, or None when the process is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
    except OSError:
        return None
    return {k: int(fields[k].split()[0]) for k in ("VmHWM", "VmRSS") if k in fields}


def cpu_seconds(pid):
    """User and system time of the process so far."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            rest = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(rest[11]) + int(rest[12])) / os.sysconf("SC_CLK_TCK")


def windows_of(dpy, pid):
    """The mapped top-level windows whose _NET_WM_PID is pid."""
    atom = dpy.intern_atom("_NET_WM_PID")
    found = []
    try:
        for win in dpy.screen().root.query_tree().children:
            prop = win.get_full_property(atom, X.AnyPropertyType)
            if prop is None or len(prop.value) == 0 or prop.value[0] != pid:
                continue
            if win.get_attributes().map_state == X.IsViewable:
                found.append(win)
    except error.XError:
        pass  # a window went away between the query and the look
    return found


def lit_frame(win):
    """(width, height, BGRX bytes) when the window shows a frame, else None."""
    try:
        geo = win.get_geometry()
        image = win.get_image(0, 0, geo.width, geo.height, X.ZPixmap, 0xFFFFFFFF)
    except error.XError:
        return None
    data = image.data
    pixels = geo.width * geo.height
    if pixels == 0 or len(data) < pixels * 4:
        return None
    # A pixel is lit when any of its colour bytes is; count by channel in C.
    dark = min(data[c::4].count(0) for c in range(3))
    if pixels - dark < MIN_LIT * pixels:
        return None
    return geo.width, geo.height, data


def write_png(path, width, height, bgrx):
    rgb = bytearray(width * height * 3)
    for c in range(3):
        rgb[c::3] = bgrx[2 - c::4][:width * height]
    stride = width * 3
    rows = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 6)))
        f.write(chunk(b"IEND", b""))


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def sample(data):
    step = SAMPLE_STEP * 4
    return data[0::step], data[1::step], data[2::step]


def changed(first, now):
    """Whether at least MIN_CHANGED of the sampled pixels differ."""
    differ = sum(1 for pa in zip(*first, *now) if pa[:3] != pa[3:])
    return differ >= MIN_CHANGED * len(first[0])


def run_once(dpy, name, program, settle, out_dir, keep_frame):
    home = tempfile.mkdtemp(prefix="bench-startup-home-")
    # The cache folder (Mesa's shader cache, and whatever else a program
    # keeps there) is kept per program from run to run, as a user's is (the
    # warm-up run fills it, as a first start does), or empty in every run.
    cache = os.path.join(out_dir, name + "-cache") if SHADER_CACHE == "warm" else os.path.join(home, ".cache")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=cache)
    env.pop("MESA_SHADER_CACHE_DIR", None)
    command = [a.replace("{HOME}", home) for a in program["command"]]
    log = open(os.path.join(out_dir, name + ".log"), "ab")
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    try:
        first = None  # (seconds, frame) of the first lit frame
        frame = None
        while frame is None:
            # Read before the look: the frame a look finds was shown before
            # it began, so these bound the frame's time and processor time
            # within one poll, whatever the program does while it is looked at.
            cpu = cpu_seconds(proc.pid)
            seen = time.monotonic() - start
            if proc.poll() is not None:
                raise RuntimeError("%s ended (exit %s) before it showed a frame; see %s.log"
                                   % (name, proc.returncode, name))
            if time.monotonic() - start > TIMEOUT_SECONDS:
                raise RuntimeError("%s showed no game frame within %d s" % (name, TIMEOUT_SECONDS))
            for win in windows_of(dpy, proc.pid):
                lit = lit_frame(win)
                if lit is None:
                    continue
                if first is None:
                    first = (seen, lit, sample(lit[2]))
                    if not program.get("splash"):
                        frame = lit
                elif lit[:2] != first[1][:2] or changed(first[2], sample(lit[2])):
                    frame = lit
                break
            if frame is None:
                time.sleep(POLL_SECONDS)
        seconds = seen
        at_frame = proc_status(proc.pid) or {}
        if keep_frame:
            write_png(os.path.join(out_dir, name + ".png"), *frame)
            if program.get("splash"):
                write_png(os.path.join(out_dir, name + "_splash.png"), *first[1])
        time.sleep(settle)
        if proc.poll() is not None:
            raise RuntimeError("%s ended (exit %s) during the settle time" % (name, proc.returncode))
        settled = proc_status(proc.pid) or {}
        return {"name": name, "seconds": seconds, "first_lit": first[0], "cpu": cpu,
                "hwm_frame": at_frame.get("VmHWM", 0) / 1024.0, "hwm_settled": settled.get("VmHWM", 0) / 1024.0,
                "size": frame[:2]}
    finally:
        stop(proc)
        log.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    out_dir, runs, settle = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    programs = []
    for arg in sys.argv[4:]:
        name = arg.split("=", 1)[0]
        programs.append((name, json.loads(arg.split("=", 1)[1])))
    dpy = display.Display()
    results = {name: [] for name, _ in programs}
    loads = [os.getloadavg()[0]]
    for name, program in programs:
        r = run_once(dpy, name, program, settle, out_dir, True)
        print("warm-up %-9s %6.3f s  (not counted)" % (name, r["seconds"]), flush=True)
    for i in range(runs):
        order = programs if i % 2 == 0 else programs[::-1]
        for name, program in order:
            r = run_once(dpy, name, program, settle, out_dir, False)
            results[name].append(r)
            print("run %2d %-9s %6.3f s to the game's first frame (first lit %6.3f s), cpu %5.2f s, VmHWM %6.1f MB"
                  " at it, %6.1f MB after %g s, window %dx%d, load %.1f"
                  % (i + 1, name, r["seconds"], r["first_lit"], r["cpu"] or 0, r["hwm_frame"],
                                                r["hwm_settled"], settle, r["size"][0], r["size"][1],
                                                os.getloadavg()[0]), flush=True)
            loads.append(os.getloadavg()[0])
    medians = {}
    for name, rs in results.items():
        medians[name] = {k: statistics.median(r[k] for r in rs) for k in ("seconds", "first_lit", "cpu", "hwm_frame", "hwm_settled")}
    print()
    print("load average (1 min) while measuring: %.1f to %.1f on %d processors"
          % (min(loads), max(loads), os.cpu_count()))
    print("cache folders (Mesa's shader cache included): %s (%s)"
          % (SHADER_CACHE, "kept per program from the warm-up run on" if SHADER_CACHE == "warm" else "empty in every run"))
    print("medians of %d runs (MB = MiB of VmHWM):" % runs)
    print("%-9s  %10s  %10s  %8s  %12s  %14s" % ("", "game frame", "first lit", "cpu", "MB at frame",
                                                  "MB after %gs" % settle))
    for name, m in medians.items():
        print("%-9s  %8.3f s  %8.3f s  %6.2f s  %12.1f  %14.1f" % (name, m["seconds"], m["first_lit"], m["cpu"],
                                                                 m["hwm_frame"], m["hwm_settled"]))
    # The first program against each of the others.
    first = programs[0][0]
    for other, _ in programs[1:]:
        a, b = medians[first], medians[other]
        label = "/" + other
        print("%-9s  %10.2f  %10.2f  %8.2f  %12.2f  %14.2f" % (label[:9], a["seconds"] / b["seconds"],
                                                            a["first_lit"] / b["first_lit"],
                                                            a["cpu"] / b["cpu"] if b["cpu"] else 0,
                                                            a["hwm_frame"] / b["hwm_frame"],
                                                            a["hwm_settled"] / b["hwm_settled"]))
    if len(programs) > 1:
        print("(ratios: %s over the program named)" % first)
    with open(os.path.join(out_dir, "results.json"), "w") as f:
        json.dump({"runs": results, "medians": medians, "loads": loads}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
