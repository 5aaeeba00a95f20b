# Sourced by the check scripts: their count of passed and failed checks and
# the closing line "<name>: N passed, M failed" that scripts/test.sh adds up.
passed=0
failed=0
pass() { echo "ok - $1"; passed=$((passed + 1)); }
flunk() { echo "not ok - $1"; failed=$((failed + 1)); }
# Prints the closing line; succeeds only when no check failed.
tally() {
  echo "$1: $passed passed, $failed failed"
  ((failed == 0))
}
