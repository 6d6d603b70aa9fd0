#!/usr/bin/env bash
# The gui's start-up and idle, side by side with a minimal Qt 5 program of the
# same widget and window count (gui_startup_anchor), interleaved, run by hand:
#
#   ui/gui/bench/startup_bench.sh [BUILD_DIR]     (default: build)
#
# Needs the targets gui, gui_startup_anchor and box_image (-DOXA_BENCH=ON).
# Each run is a fresh sandbox with the staged box image and its own Xvfb
# (1920x1080); the gui starts on a box that has been set up once (first login
# done) and without its neighbour daemons, so it comes up on the live view.
# The clock, reboot and network tools are recording stubs: the gui never runs
# the real date or hwclock.
#
# Start-up is the time from exec to the line each program logs after its main
# window's first paint ("### gui main window drawn"); CPU (all threads) and
# peak RSS (VmHWM) are read at that line. Idle wakeups are the voluntary and
# nonvoluntary context switches of all its threads over IDLE_SECONDS, after
# SETTLE_SECONDS on the live view.
#
# Equal work: the anchor builds what the gui has built when its main window
# is first drawn, counted by the gui itself on its drawn line (widgets,
# windows, widgets with a style sheet). A first run of the gui, not
# measured, gives the counts; every anchor run of the rounds builds exactly
# them. A measured gui run whose counts differ from them is reported.
#
# Environment: ROUNDS (5), IDLE_SECONDS (10, 0 skips), SETTLE_SECONDS (2),
# GUI_BUILD (another build tree whose gui to measure, e.g. a build of the
# code before a change; the box image and anchor stay this build's).
#
# Output: a line of the counts the gui reported and the anchor built, then
# one line per row,
#   row-name  project-min project-median  anchor-min anchor-median  ratio
# (ratio = project median / anchor median).
set -euo pipefail

if [ "${1:-}" = --inner ]; then
  # Inside the sandbox: one run of one program; prints "key value" lines.
  shift
  kind=$1 program=$2 idle=$3 settle=$4
  shift 4
  export OXA_STUB_LOG=/tmp/stub.log
  if [ "$kind" = gui ] || [ "$kind" = count ]; then
    # A box set up once: the account exists, so no first-login dialog.
    mkdir -p /opt/user/conf
    sed 's/^System.First.Enable *= *1/System.First.Enable = 0/' /opt/box/config/System.ini \
      >/opt/user/conf/System.ini
  fi
  Xvfb :7 -screen 0 1920x1080x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
  for _ in $(seq 100); do
    [ -e /tmp/.X11-unix/X7 ] && break
    sleep 0.05
  done
  export DISPLAY=:7 QT_QPA_PLATFORM=xcb
  out=/tmp/bench.out
  : >"$out"
  t0=$EPOCHREALTIME
  "$program" "$@" >"$out" 2>/tmp/bench.err &
  pid=$!
  ok=0
  for _ in $(seq 6000); do
    if grep -q "main window drawn" "$out"; then ok=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  t1=$EPOCHREALTIME
  if [ $ok != 1 ]; then
    echo "error $kind did not draw its window"
    tail -5 /tmp/bench.err >&2 || true
    exit 1
  fi
  cpu_ns() {
    local sum=0 t a
    for t in /proc/"$pid"/task/*/schedstat; do
      read -r a _ <"$t" || continue
      sum=$((sum + a))
    done
    echo $sum
  }
  switches() {
    local sum=0 t k v
    for t in /proc/"$pid"/task/*/status; do
      while read -r k v; do
        case $k in
          voluntary_ctxt_switches: | nonvoluntary_ctxt_switches:) sum=$((sum + v)) ;;
        esac
      done <"$t"
    done
    echo $sum
  }
  cpu=$(cpu_ns)
  hwm=$(awk '/^VmHWM/ {print $2}' /proc/"$pid"/status)
  echo "wall $(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", b - a}')"
  echo "cpu $(awk -v n="$cpu" 'BEGIN {printf "%.4f", n / 1e9}')"
  echo "rss $(awk -v k="$hwm" 'BEGIN {printf "%.1f", k / 1024}')"
  sed -n 's/.*main window drawn: /counts /p' "$out" | head -1
  if [ "$idle" -gt 0 ]; then
    sleep "$settle"
    s0=$(switches)
    sleep "$idle"
    s1=$(switches)
    echo "wakeups $(awk -v a="$s0" -v b="$s1" -v t="$idle" 'BEGIN {printf "%.2f", (b - a) / t}')"
  fi
  kill "$pid" 2>/dev/null || true
  exit 0
fi

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../.." && pwd)
build=$(readlink -f "${1:-$src/build}")
gui_build=$(readlink -f "${GUI_BUILD:-$build}")
gui=$gui_build/ui/gui/gui
anchor=$build/ui/gui/bench/gui_startup_anchor
box=$build/image/opt/box
for f in "$gui" "$anchor" "$box/config/System.ini"; do
  [ -e "$f" ] || { echo "startup_bench: $f is missing (build gui, gui_startup_anchor and box_image)" >&2; exit 1; }
done
rounds=${ROUNDS:-5}
idle=${IDLE_SECONDS:-10}
settle=${SETTLE_SECONDS:-2}
stub=$src/tests/peers/record-stub
sandbox=(
  "$src/tests/sandbox" --box "$box" --bind "$src" --bind "$build" --bind "$gui_build"
  --eth0 10.79.0.2/24
  --path "$src/ui/gui/tests/settings_stubs" --path "$src/ui/gui/tests/stubs"
  --stub /usr/bin/date="$stub" --stub /sbin/hwclock="$stub" --stub /sbin/reboot="$stub"
)

declare -A values
counts=       # the last counts a program reported: "N widgets, W windows, S style sheets"
changed=0     # measured gui runs whose counts differ from the anchor's
run() {
  local kind=$1 line key value
  shift
  while read -r key value; do
    case $key in
      error) echo "startup_bench: $value" >&2; exit 1 ;;
      counts) counts=$value ;;
      wall | cpu | rss | wakeups) [ "$kind" = count ] || values[$kind.$key]+="$value " ;;
    esac
  done < <("${sandbox[@]}" -- bash "$here/startup_bench.sh" --inner "$kind" "$@")
}

# The gui's own counts at start, from a run that is not measured.
run count "$gui" 0 0
gui_counts=$counts
read -r widgets _ windows _ sheets _ <<<"${gui_counts//,/}"
if ! [[ "$widgets" =~ ^[0-9]+$ && "$windows" =~ ^[0-9]+$ && "$sheets" =~ ^[0-9]+$ ]]; then
  echo "startup_bench: the gui reported no counts at start (\"$gui_counts\")" >&2
  exit 1
fi
anchor_args=(--widgets "$widgets" --windows "$windows" --sheets "$sheets" --images /opt/box/images/gray_blue/)
anchor_counts=
for ((r = 0; r < rounds; r++)); do
  # Interleaved, the order swapped every round.
  for kind in $( ((r % 2 == 0)) && echo gui anchor || echo anchor gui); do
    if [ "$kind" = gui ]; then
      run gui "$gui" "$idle" "$settle"
      [ "$counts" = "$gui_counts" ] || changed=$((changed + 1))
    else
      run anchor "$anchor" "$idle" "$settle" "${anchor_args[@]}"
      anchor_counts=$counts
    fi
  done
done

# min and median of a list of numbers
stats() { tr ' ' '\n' <<<"$1" | awk 'NF' | sort -g | awk '{v[NR] = $1} END {
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s\n", v[1], m}'; }

echo "# gui at start: $gui_counts; anchor built: ${anchor_counts:-?}; $rounds rounds"
if [ "$anchor_counts" != "$gui_counts" ]; then
  echo "# the anchor did not build the gui's counts: its rows are not equal work" >&2
fi
if [ "$changed" -gt 0 ]; then
  echo "# $changed measured gui runs reported other counts than the first run"
fi
for row in "wall:gui-startup-wall-s" "cpu:gui-startup-cpu-s" "rss:gui-startup-peak-rss-mib" "wakeups:gui-idle-wakeups-per-s"; do
  key=${row%%:*} name=${row#*:}
  [ -n "${values[gui.$key]:-}" ] || continue
  read -r pmin pmed < <(stats "${values[gui.$key]}")
  read -r amin amed < <(stats "${values[anchor.$key]}")
  ratio=$(awk -v p="$pmed" -v a="$amed" 'BEGIN {if (a > 0) printf "%.2f", p / a; else print "-"}')
  printf '%-28s %s %s  %s %s  %s\n' "$name" "$pmin" "$pmed" "$amin" "$amed" "$ratio"
done
