#!/usr/bin/env python3
"""Sound sink of the Wine runs: ALSA's file plugin pipes the raw samples (16-bit stereo,
44.1 kHz) here; they are taken no faster than they play, so that Wine's play positions follow
the clock as on a sound card, and appended to the file named (or dropped for /dev/null)."""
import os
import sys
import time

RATE = 44100 * 4  # bytes per second
out_path = sys.argv[1] if len(sys.argv) > 1 else os.devnull
source = sys.stdin.buffer
with open(out_path, "ab", buffering=0) as out:
    start = time.monotonic()
    taken = 0
    while True:
        chunk = source.read1(4096) if hasattr(source, "read1") else source.read(4096)
        if not chunk:
            break
        if out_path != os.devnull:
            out.write(chunk)
        taken += len(chunk)
        ahead = start + taken / RATE - time.monotonic()
        if ahead > 0:
            time.sleep(ahead)
        elif ahead < -2.0:
            # Behind by more than a moment: a pause in the stream, not a late wake-up; the
            # clock starts again (a shorter lag is caught up by taking the next bytes at once).
            start = time.monotonic() - taken / RATE
