"""Writing generated text files that are committed, or checking that they are up to date."""

import os
import sys


def write_or_check(files, check, script, outdir):
    """files: (path, text) pairs. Writes them, or with check reports the ones that differ.
    Returns the exit status: 1 when a checked file is stale, else 0."""
    stale = []
    for path, text in files:
        if check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        stale.append(path)
            except OSError:
                stale.append(path)
        else:
            os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
    for path in stale:
        sys.stderr.write("%s is not what %s writes; run %s %s\n" % (path, script, script, outdir))
    return 1 if stale else 0
