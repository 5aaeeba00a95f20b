# Sourced by the check scripts: their count of passed and failed checks and
# the closing line "<name>: N passed, M failed". When QB_TAP_REPORT names a
# file, each check is also written there as a TAP test point, closed by the
# plan, which is what scripts/test.sh counts; a script that dies part of the
# way leaves a report without a plan, which counts as a failure there.
passed=0
failed=0
qb_tap_report=${QB_TAP_REPORT:-}
# A check script that runs another one must not have it write into its report.
unset QB_TAP_REPORT
if [[ -n $qb_tap_report ]]; then echo "TAP version 13" >"$qb_tap_report"; fi

qb_tap_point() {
  [[ -n $qb_tap_report ]] || return 0
  local text=${2//\\/\\\\}
  echo "$1 $((passed + failed)) - ${text//#/\\#}" >>"$qb_tap_report"
}
pass() { echo "ok - $1"; passed=$((passed + 1)); qb_tap_point ok "$1"; }
flunk() { echo "not ok - $1"; failed=$((failed + 1)); qb_tap_point "not ok" "$1"; }
# Prints the closing line; succeeds only when no check failed.
tally() {
  if [[ -n $qb_tap_report ]]; then echo "1..$((passed + failed))" >>"$qb_tap_report"; fi
  echo "$1: $passed passed, $failed failed"
  ((failed == 0))
}
