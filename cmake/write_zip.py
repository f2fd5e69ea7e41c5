#!/usr/bin/env python3
"""Writes a zip whose bytes depend on nothing but the files it holds and the
time of the commit they were built from, so that anyone who rebuilds the
commit gets the same download bit for bit.

    write_zip.py SOURCE_DIR ZIP DIR NAME...

NAME... are files of DIR, stored under those names in the order given. Each
entry's time is SOURCE_DATE_EPOCH when it is set, otherwise the time of
SOURCE_DIR's last commit; a tree that is no git checkout gets the earliest
time a zip can hold. Nothing of the builder is stored: no owner, no file
mode (every entry reads rw-r--r--), no time but that one, no extra field.
"""

import io
import os
import subprocess
import sys
import time
import zipfile

# A zip's times are MS-DOS times: 1980 to 2107, in steps of two seconds.
EARLIEST = 315532800   # 1980-01-01 00:00:00 UTC
LATEST = 4354819198    # 2107-12-31 23:59:58 UTC


def fail(message):
    sys.exit(f"write_zip.py: {message}")


def entry_epoch(source_dir):
    text = os.environ.get("SOURCE_DATE_EPOCH")
    if text is not None:
        if not text.isdigit():
            fail(f"SOURCE_DATE_EPOCH is {text!r}, not a number of seconds")
        return int(text)
    try:
        result = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"],
                                capture_output=True, text=True, check=True)
        return int(result.stdout.strip())
    except (OSError, subprocess.CalledProcessError, ValueError):
        print(f"write_zip.py: {source_dir} is no git checkout and SOURCE_DATE_EPOCH is not set:"
              " the entries get the time 1980-01-01 00:00:00", file=sys.stderr)
        return EARLIEST


def zip_bytes(directory, names, epoch):
    # UTC, so that the time zone of the machine that packs does not show.
    date_time = time.gmtime(min(max(epoch, EARLIEST), LATEST))[:6]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name in names:
            with open(os.path.join(directory, name), "rb") as f:
                data = f.read()
            entry = zipfile.ZipInfo(name, date_time)
            entry.create_system = 3              # Unix, so the mode below is read
            entry.external_attr = 0o100644 << 16  # a regular file, rw-r--r--
            archive.writestr(entry, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    return out.getvalue()


def main(argv):
    if len(argv) < 4:
        fail("usage: write_zip.py SOURCE_DIR ZIP DIR NAME...")
    source_dir, zip_path, directory, names = argv[0], argv[1], argv[2], argv[3:]
    try:
        data = zip_bytes(directory, names, entry_epoch(source_dir))
        with open(zip_path, "wb") as f:
            f.write(data)
    except OSError as error:
        fail(f"{error.filename}: {error.strerror}")


if __name__ == "__main__":
    main(sys.argv[1:])
