# Sourced by the scripts that build the Linux helper programs (the tests'
# in scripts/linux-tools.sh, the benchmarks' in scripts/bench-linux.sh).
#
# stale <program> <file...>: whether the program is missing or older than
# any of the files it is made from.
stale() {
    local program=$1 file
    shift
    [[ -x $program ]] || return 0
    for file in "$@"; do
        [[ $file -nt $program ]] && return 0
    done
    return 1
}
