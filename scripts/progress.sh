#!/usr/bin/env bash
# Reads a Ninja build's output and shows its [n/N] counter as "setup: LABEL [n/N]": on one
# updating line when the output is a terminal, else one line per tenth of the build. Every
# other line (a warning, an error) is passed through as it comes.
label=$1
tty=0
[ -t 1 ] && tty=1
exec awk -v label="$label" -v tty="$tty" '
    function close_line() { if (open) { printf "\n"; open = 0 } }
    /^\[[0-9]+\/[0-9]+\] / {
        split(substr($1, 2, length($1) - 2), c, "/")
        n = c[1] + 0; total = c[2] + 0
        if (tty) { printf "\rsetup: %s [%d/%d]", label, n, total; open = 1; fflush(); next }
        tenth = int(n * 10 / total)
        if (tenth > shown || n == total) { printf "setup: %s [%d/%d]\n", label, n, total; shown = tenth; fflush() }
        next
    }
    /^ninja: no work to do/ || /^-- / { next }
    { close_line(); print; fflush() }
    END { close_line() }
'
