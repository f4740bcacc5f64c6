#!/usr/bin/env python3
"""What a Python user would write instead of mklinks: the same lines from
stdin, the same checks with os.lstat and os.stat, os.symlink, and a
forced replacement made beside the target and renamed over it."""
import datetime
import os
import stat
import sys


def log(message):
    now = datetime.datetime.now().strftime("%H:%M:%S.%f")
    sys.stderr.write(f"{now} {message}\n")


def place(source, target, force):
    try:
        os.lstat(source)
    except OSError:
        return f"instruction source {source} does not exist"
    try:
        if os.path.samestat(os.stat(source), os.stat(target)):
            log(f"Source {source} and target {target} are the same, nothing to do...")
            return None
    except OSError:
        pass
    try:
        os.lstat(target)
    except OSError:
        try:
            os.symlink(source, target)
        except OSError as error:
            return f"failed creating symlink between {source} and {target} with error {error}"
        return None
    if not force:
        return f"target {target} exists - handle manually or set the 'forced' flag (3rd field)"
    try:
        is_link = stat.S_ISLNK(os.lstat(target).st_mode)
    except OSError as error:
        return f"could not determine whether {target} is a sym link or not, stopping; err: {error}"
    if not is_link:
        return f"refusing to delete actual (non symlink) file {target}"
    log(f"Removing symlink at {target}")
    temporary = os.path.join(os.path.dirname(target), f".links-{os.getpid()}.tmp")
    try:
        os.symlink(source, temporary)
        os.replace(temporary, target)
    except OSError as error:
        return f"failed replacing {target}: {error}"
    return None


def main():
    lines = sys.stdin.buffer.read().decode("utf-8", "surrogateescape").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for line in lines:
        line = line.removesuffix("\r")
        parts = line.split(",")
        if len(parts) < 2:
            log(f"Error parsing line: '{line}'")
            continue
        force = len(parts) > 2 and (parts[2][:1].lower() == "t" or parts[2][-4:].lower() == "true")
        source = os.path.abspath(os.path.expanduser(parts[0]))
        target = os.path.abspath(os.path.expanduser(parts[1]))
        log(f"Processing: {source},{target},{'true' if force else 'false'}")
        error = place(source, target, force)
        if error:
            log(f"Failed parsing instruction {source},{target} due to {error}")


if __name__ == "__main__":
    main()
