#!/usr/bin/env bash
# The headless frame under each way the project is built: RelWithDebInfo (the
# default, the native preset), Release (the release preset), the Debian package's
# (the package preset: Release and its hardening) and Debian's own flags from
# dpkg-buildflags (-O2, the stack protector and _FORTIFY_SOURCE, the build type None,
# as a distribution builds it). Each is built
# into its own tree under ZG_BUILD_TYPES_DIR (build-types/ by default), then measured
# side by side, the trees in turn over several rounds so that other work on the
# machine falls on all of them alike:
#   - the frame step of zeltogram-bench (scroll_frame) and the plain copy of the
#     same bytes (scroll_frame.reference: the 32 rows into the screen and the 768
#     palette bytes with memcpy), the fastest repetition of each;
#   - zeltogram-capture --frames 1000000, the processor time of the whole run
#     divided by the frames, the fastest run.
# Goals: every build within 1.10 of RelWithDebInfo, and at most 2.0 of the plain
# copy (the fastest plain copy of all the trees). A missed goal fails the script.
# Run by bench.sh, or alone (a few minutes to build the first time, then ~30 s).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p "${ZG_BUILD_TYPES_DIR:-build-types}"
root=$(realpath "${ZG_BUILD_TYPES_DIR:-build-types}")
rounds=${ZG_BUILD_TYPES_ROUNDS:-5}

debian_cxx="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
debian_ld=$(dpkg-buildflags --get LDFLAGS)
names=(RelWithDebInfo Release package dpkg-buildflags)
for name in "${names[@]}"; do
  # Each from the preset that builds it that way (CMakePresets.json), with the
  # benchmarks and without the tests.
  case $name in
    RelWithDebInfo) args=(--preset native) ;;
    Release) args=(--preset release) ;;
    package) args=(--preset package) ;;
    dpkg-buildflags) args=(--preset native -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=$debian_cxx"
                           "-DCMAKE_C_FLAGS=$debian_cxx" "-DCMAKE_EXE_LINKER_FLAGS=$debian_ld"
                           "-DCMAKE_SHARED_LINKER_FLAGS=$debian_ld" "-DCMAKE_MODULE_LINKER_FLAGS=$debian_ld") ;;
  esac
  dir=$root/$name
  if [ ! -f "$dir/build.ninja" ]; then
    cmake "${args[@]}" -B "$dir" -DZG_TESTS=OFF -DZG_BENCH=ON >/dev/null
  fi
  echo "building $name in $dir" >&2
  scripts/build.sh "$dir" -j "$(nproc)" --target zeltogram-bench --target zeltogram-capture >/dev/null
done

/usr/bin/python3 - "$root" "$rounds" "${names[@]}" <<'PY'
import json, os, random, subprocess, sys, tempfile

root, rounds, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
frames = 1000000
bench = {n: {"scroll_frame": [], "scroll_frame.reference": []} for n in names}
capture = {n: [] for n in names}

def load():
    return "(load %s on %d cores)" % (" ".join(open("/proc/loadavg").read().split()[:3]), os.cpu_count())

def per_frame_ns(run):
    # The benchmark's time is a chunk's whole pass; its "frame" counter is the
    # processor time a frame, in seconds.
    return run["frame"] * 1e9

for _ in range(rounds):
    order = list(names)
    random.shuffle(order)
    for n in order:
        tree = os.path.join(root, n)
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            subprocess.run([os.path.join(tree, "bench", "zeltogram-bench"), "--benchmark_filter=^scroll_frame",
                            "--benchmark_min_time=0.05", "--benchmark_repetitions=3",
                            "--benchmark_out=" + out.name, "--benchmark_out_format=json"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd="data")
            # Its exit status says whether its own pairs met their goals; the
            # figures are judged here, so only their absence is a failure.
            for r in json.load(open(out.name))["benchmarks"]:
                if r.get("run_type") == "iteration" and r["run_name"] in bench[n]:
                    bench[n][r["run_name"]].append(per_frame_ns(r))
        if not all(bench[n].values()):
            sys.exit("zeltogram-bench gave no scroll_frame figures in " + tree)
        proc = subprocess.Popen([os.path.join(tree, "bin", "zeltogram-capture"), "--dir", "data",
                                 "--frames", str(frames)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        if status != 0:
            sys.exit("zeltogram-capture failed in " + tree)
        capture[n].append((usage.ru_utime + usage.ru_stime) / frames * 1e9)

floor = min(min(bench[n]["scroll_frame.reference"]) for n in names)
base_frame = min(bench["RelWithDebInfo"]["scroll_frame"])
base_capture = min(capture["RelWithDebInfo"])
met = True
print("The headless frame by build type, fastest of %d rounds %s" % (rounds, load()))
print("  plain copy of a frame's bytes: %.1f ns" % floor)
print("  %-16s %9s %8s %8s   %s" % ("build", "frame ns", "vs RWDI", "vs copy", "capture --frames %d, ns a frame (vs RWDI, vs copy)" % frames))
for n in names:
    frame = min(bench[n]["scroll_frame"])
    cap = min(capture[n])
    ratios = [frame / base_frame, frame / floor, cap / base_capture, cap / floor]
    ok = ratios[0] <= 1.10 and ratios[1] <= 2.0 and ratios[2] <= 1.10 and ratios[3] <= 2.0
    met = met and ok
    print("  %-16s %9.1f %8.2f %8.2f   %6.1f (%.2f, %.2f)  %s" % (n, frame, ratios[0], ratios[1], cap, ratios[2],
                                                             ratios[3], "met" if ok else "MISSED"))
print("  goals: within 1.10 of RelWithDebInfo and at most 2.0 of the plain copy: %s" % ("met" if met else "MISSED"))
sys.exit(0 if met else 1)
PY
