# Sourced by the tests that check the program's reading and writing against disk tools on images
# they make: the tools asked for, a work folder removed at the end, failures counted and reported.
#
#   need_tools PACKAGE TOOL...   stops the test where a tool is missing
#   start_work NAME              $work: a new folder, removed when the test ends
#   fail TEXT...                 one failure, said and counted
#   finish LABEL                 "LABEL: all passed", or the count and exit status 1

need_tools() {
    package=$1
    shift
    for needed in "$@"; do
        if ! command -v "$needed" >/dev/null 2>&1; then
            echo "FAIL: $needed is missing (Debian's $package; scripts/setup.sh installs it)"
            exit 1
        fi
    done
}

start_work() {
    work=$(mktemp -d "/tmp/morvane-$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    trap 'exit 130' INT TERM
}

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

finish() {
    if [ "$failures" -eq 0 ]; then
        echo "$1: all passed"
    else
        echo "$1: $failures failed"
        exit 1
    fi
}
