#!/usr/bin/env bash
# Runs every benchmark of the project in one go on a Release build and prints
# one table of the figures beside their targets:
#   codec receive throughput vs memcpy in 1, 64 and 4096-byte chunks, and
#   allocations after warm-up            (bench/link/bench_codec.cpp)
#   CPU of a connected, silent line      (bench/link/prog_idle_cpu.cpp)
#   full read vs the wire floor          (bench/full_read.sh)
#   sign search over silent ports        (bench/find.sh)
#   backup of 16 signs at once vs one    (bench/fleet.sh)
#   idle update of the main window       (bench/app/bench_idle_update.cpp)
#   comparison of two full models        (bench/model/bench_isdifferent.cpp)
#   start-up time and memory after a full read (bench/app/prog_startup.cpp)
#   text of 250 characters into a picture (bench/render/bench_text_render.cpp)
#   one repaint of the pixel editor      (bench/app/bench_pixel_editor.cpp)
#   one preview frame of a full list     (bench/preview/bench_preview_frame.cpp)
#   CPU of the preview window at 50 fps  (bench/app/prog_preview_cpu.cpp)
#
# Usage: bench/run_all.sh   (BUILD_DIR selects the build folder, default
# build-release/; it is configured as a Release build). Needs python3 to read
# the benchmarks' JSON output. The raw outputs stay in $OUT_DIR when it is set.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build-release}"
idle_seconds="${IDLE_SECONDS:-10}"
jobs="${JOBS:-2}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target bench_codec prog_idle_cpu bench_isdifferent bench_idle_update \
  prog_startup bench_text_render bench_pixel_editor bench_preview_frame prog_preview_cpu lumeno-cli lumeno-sign >/dev/null
bin="$build/bin"

out="${OUT_DIR:-$(mktemp -d /tmp/lumeno-bench-XXXXXX)}"
mkdir -p "$out"
[[ -n "${OUT_DIR:-}" ]] || trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen

echo "running the benchmarks (about two minutes) ..." >&2
echo "  codec" >&2
"$bin/bench_codec" --benchmark_format=json >"$out/codec.json" 2>/dev/null
echo "  isDifferent" >&2
"$bin/bench_isdifferent" --benchmark_format=json >"$out/isdifferent.json" 2>/dev/null
echo "  idle update" >&2
"$bin/bench_idle_update" --benchmark_format=json >"$out/idle_update.json" 2>/dev/null
echo "  text rendering" >&2
"$bin/bench_text_render" --benchmark_format=json >"$out/text_render.json" 2>/dev/null
echo "  pixel editor repaint" >&2
"$bin/bench_pixel_editor" --benchmark_format=json >"$out/pixel_editor.json" 2>/dev/null
echo "  preview frame" >&2
"$bin/bench_preview_frame" --benchmark_format=json >"$out/preview_frame.json" 2>/dev/null
echo "  preview window playing ($idle_seconds s)" >&2
"$bin/prog_preview_cpu" "$idle_seconds" >"$out/preview_cpu.txt" 2>/dev/null
echo "  idle CPU ($idle_seconds s)" >&2
"$bin/prog_idle_cpu" "$idle_seconds" >"$out/idle_cpu.txt"
echo "  start-up and memory" >&2
"$bin/prog_startup" >"$out/startup.txt" 2>/dev/null
echo "  full read" >&2
BUILD_DIR="$build" "$here/bench/full_read.sh" 7 >"$out/full_read.txt"
echo "  sign search (about 22 s)" >&2
BUILD_DIR="$build" "$here/bench/find.sh" 1 >"$out/find.txt"
echo "  fleet backup (about 15 s)" >&2
BUILD_DIR="$build" "$here/bench/fleet.sh" 3 >"$out/fleet.txt"

python3 - "$out" <<'EOF'
import json, re, sys, os

out = sys.argv[1]

def bench(name):
    with open(os.path.join(out, name)) as f:
        return {b["name"]: b for b in json.load(f)["benchmarks"] if b.get("run_type", "iteration") == "iteration"}

def text(name):
    with open(os.path.join(out, name)) as f:
        return f.read()

def ns(b):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * scale

rows = []
def row(what, figure, target, ok):
    rows.append((what, figure, target, "yes" if ok else ("NO" if ok is not None else "-")))

codec, iso, idle = bench("codec.json"), bench("isdifferent.json"), bench("idle_update.json")
for chunk in (1, 64, 4096):
    c, m = codec["BM_CodecReceive/%d" % chunk], codec["BM_Memcpy/%d" % chunk]
    ratio = c["bytes_per_second"] / m["bytes_per_second"]
    row("codec receive, %d-byte chunks" % chunk,
        "%.0f MB/s = %.1f %% of memcpy (%.0f MB/s)" % (c["bytes_per_second"] / 1e6, 100 * ratio,
                                                      m["bytes_per_second"] / 1e6),
        ">= 25 % of memcpy" if chunk == 4096 else "-", ratio >= 0.25 if chunk == 4096 else None)
    allocs = int(c.get("allocs_after_warmup", -1))
    row("codec allocations after warm-up, %d-byte chunks" % chunk, "%d" % allocs, "0", allocs == 0)
    if c.get("frames_ok", 1) != 1:
        row("codec frames decoded, %d-byte chunks" % chunk, "WRONG", "all", False)

idle_cpu = text("idle_cpu.txt")
cpu = float(re.search(r"= ([0-9.]+) % of one core", idle_cpu).group(1))
lost = "[connection lost]" in idle_cpu
row("idle CPU of a connected, silent line", "%.3f %% of one core%s" % (cpu, " [connection lost]" if lost else ""),
    "< 0.05 %", cpu < 0.05 and not lost)

fr = text("full_read.txt")
ratio = float(re.search(r"ratio:\s+([0-9.]+)", fr).group(1))
med = re.search(r"median ([0-9.]+) s", fr).group(1)
floor = re.search(r"floor:\s+([0-9.]+) s", fr).group(1)
row("full read (lumeno-cli read, 57600 bit/s)", "median %s s, floor %s s, ratio %.2f" % (med, floor, ratio),
    "ratio <= 1.10", ratio <= 1.10)

fd = text("find.txt")
single = float(re.search(r"single silent port:\s+([0-9.]+) s", fd).group(1))
four = float(re.search(r"four silent ports:\s+([0-9.]+) s", fd).group(1))
others = re.search(r"other ports searched: (.*)", fd).group(1)
row("find, one silent port, whole speed table (default time-outs)",
    "%.2f s (also searched: %s)" % (single, others), "< 12 s", single < 12.0)
row("find, four silent ports at once vs one", "%.2f s vs %.2f s, ratio %.2f" % (four, single, four / single),
    "ratio <= 1.5", four <= 1.5 * single)

fl = text("fleet.txt")
one = float(re.search(r"one sign backup:\s+([0-9.]+) s", fl).group(1))
sixteen = float(re.search(r"fleet of 16 backup:\s+([0-9.]+) s", fl).group(1))
fcpu = float(re.search(r"fleet cpu/wall:\s+([0-9.]+)", fl).group(1))
row("fleet backup of 16 signs at 57600 bit/s vs one sign's backup",
    "%.2f s vs %.2f s, ratio %.2f" % (sixteen, one, sixteen / one), "ratio <= 1.25", sixteen <= 1.25 * one)
row("fleet backup of 16 signs, the tool's CPU time / wall time", "%.3f" % fcpu, "< 1.0", fcpu < 1.0)

for name, label in (("BM_IdleUpdate", "idle update of the main window"),
                    ("BM_IdleUpdateAfterPictureChange", "idle update after a picture change")):
    t = ns(idle[name])
    row(label, "%.1f us" % (t / 1e3), "< 1 ms", t < 1e6)

for name, label in (("BM_IsDifferentEqual", "isDifferent, equal models"),
                    ("BM_IsDifferentLastGraphicByte", "isDifferent, last graphic byte differs")):
    t = ns(iso[name])
    row(label, "%.2f us" % (t / 1e3), "< 5 us", t < 5e3)

render, editor = bench("text_render.json"), bench("pixel_editor.json")
for name, label in (("BM_Render250Latin", "text of 250 characters to a picture, Latin"),
                    ("BM_Render250Mixed", "text of 250 characters to a picture, Arabic + Chinese + Latin")):
    t = ns(render[name])
    row(label, "%.0f us" % (t / 1e3), "< 2 ms", t < 2e6)
for name, label in (("BM_EditorRepaint", "pixel editor repaint, default zoom"),
                    ("BM_EditorRepaintAfterChange", "pixel editor repaint after a picture change")):
    t = ns(editor[name])
    row(label, "%.0f us" % (t / 1e3), "< 4 ms", t < 4e6)

preview = bench("preview_frame.json")
for name, label in (("BM_PreviewFrame", "preview frame, full list (10 texts, 4 pictures)"),
                    ("BM_PreviewFrameAfterEdit", "preview frame after a text edit (its picture drawn again)")):
    t = ns(preview[name])
    if name == "BM_PreviewFrame":
        row(label, "%.1f us" % (t / 1e3), "< 0.5 ms", t < 5e5)
    else:
        row(label, "%.0f us" % (t / 1e3), "-", None)
pc = text("preview_cpu.txt")
pcpu = float(re.search(r"= ([0-9.]+) % of one core", pc).group(1))
frames = re.search(r"(\d+) of (\d+) frames changed", pc)
row("CPU of the preview window playing at 50 fps", "%.2f %% of one core (%s of %s frames changed)" % ((pcpu,) + frames.groups()),
    "<= 3 %", pcpu <= 3.0)

st = text("startup.txt")
shown = re.search(r"window shown: ([0-9.]+) ms after process start, ([0-9.]+) ms after main", st)
row("start-up to the window shown", "%s ms from process start (%s ms from main)" % shown.groups(), "-", None)
rss = re.search(r"VmRSS after the full read: ([0-9]+) KiB", st)
full = re.search(r"full read of a sample sign: (\S+) in ([0-9]+) ms", st)
row("resident memory after a full read", "%.1f MiB (read %s in %s ms)" % ((int(rss.group(1)) / 1024,) + full.groups()),
    "-", None)

w = [max(len(r[i]) for r in rows + [("figure", "value", "target", "met")]) for i in range(4)]
line = lambda r: "| " + " | ".join(r[i].ljust(w[i]) for i in range(4)) + " |"
print(line(("figure", "value", "target", "met")))
print("|" + "|".join("-" * (w[i] + 2) for i in range(4)) + "|")
for r in rows:
    print(line(r))
EOF
