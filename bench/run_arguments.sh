# The arguments that the side-by-side bench scripts share, [--quick] [build-dir]; sourced with
# them after `root` is set. Sets pairs, seconds and warmup (three pairs of 10 s runs after 2 s of
# warm-up; --quick: one pair of 5 s runs after 1 s) and build (default: build-bench in the root).
pairs=3
seconds=10
warmup=2
if [ "${1:-}" = "--quick" ]; then
  pairs=1
  seconds=5
  warmup=1
  shift
fi
build=${1:-"$root/build-bench"}
