#!/bin/bash
# CPU per stream of the utility server (stream center -> ssvrhost -> PC
# clients) against a socat relay of the same bytes, at 1 and 9 windows,
# interleaved rounds; one line per row:
#   row  project-min project-median  anchor-min anchor-median  ratio
# (CPU ms per second per stream; ratio of the medians). The "ssvr" rows count
# ssvrhost alone against one socat, the "ssvr+center" rows add the stream
# center's host (a second relay hop) against two socats in a chain.
#
# usage: ssvr_vs_socat.sh [BUILD_DIR] [-- driver options]
#   driver options: --rounds N --seconds S --fps F --size BYTES --windows 1,9
#                   --socat-buffer BYTES
#                   --ssvrhost PATH (another build's host; its library is
#                   found through LD_LIBRARY_PATH, which the run keeps)
# Needs the targets ssvr_vs_socat and box_image built (-DOXA_BENCH=ON) and
# socat installed (scripts/setup).
set -euo pipefail
here=$(cd -- "$(dirname -- "$0")" && pwd)
src=$(cd -- "$here/../../.." && pwd)
build=${1:-$src/build}
[ $# -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift
build=$(cd -- "$build" && pwd)
driver=$build/application/stream_server/bench/ssvr_vs_socat
[ -x "$driver" ] || { echo "ssvr_vs_socat: build the target ssvr_vs_socat first (-DOXA_BENCH=ON)" >&2; exit 2; }
[ -d "$build/image/opt/box" ] || { echo "ssvr_vs_socat: build the target box_image first" >&2; exit 2; }
command -v socat >/dev/null || { echo "ssvr_vs_socat: socat missing (scripts/setup)" >&2; exit 2; }
binds=(--bind "$src")
case "$build/" in "$src"/*) ;; *) binds+=(--bind "$build") ;; esac
exec "$src/tests/sandbox" --box "$build/image/opt/box" "${binds[@]}" -- "$driver" "$@"
