#!/usr/bin/env python3
"""Writes a download, a zip or a gzipped tar, whose bytes depend on nothing
but the files it holds and the time of the commit they were built from, so
that anyone who rebuilds the commit gets the same download bit for bit.

    write_archive.py SOURCE_DIR ARCHIVE DIR NAME...

NAME... are files of DIR. ARCHIVE ends in .zip or .tar.gz:
- a zip stores them flat, in the order given, each with mode rw-r--r--;
- a .tar.gz stores them in a folder named as the archive without .tar.gz,
  as Linux downloads unpack, in name order (as tar --sort=name), each with
  its own mode made rwxr-xr-x or rw-r--r--, owner and group 0 and no owner
  names; the gzip header holds no file name and no time (as gzip -n).
Each entry's time is SOURCE_DATE_EPOCH when it is set, otherwise the time of
SOURCE_DIR's last commit; a tree that is no git checkout gets the earliest
time a zip can hold. Nothing else of the builder is stored: no extra field,
no second time, no pax header.
"""

import gzip
import io
import os
import stat
import subprocess
import sys
import tarfile
import time
import zipfile

# A zip's times are MS-DOS times: 1980 to 2107, in steps of two seconds.
EARLIEST = 315532800   # 1980-01-01 00:00:00 UTC
LATEST = 4354819198    # 2107-12-31 23:59:58 UTC
TAR_SUFFIX = ".tar.gz"


def fail(message):
    sys.exit(f"write_archive.py: {message}")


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
        print(f"write_archive.py: {source_dir} is no git checkout and SOURCE_DATE_EPOCH is not set:"
              " the entries get the time 1980-01-01 00:00:00", file=sys.stderr)
        return EARLIEST


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def zip_bytes(directory, names, epoch):
    # UTC, so that the time zone of the machine that packs does not show.
    date_time = time.gmtime(min(max(epoch, EARLIEST), LATEST))[:6]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name in names:
            entry = zipfile.ZipInfo(name, date_time)
            entry.create_system = 3              # Unix, so the mode below is read
            entry.external_attr = 0o100644 << 16  # a regular file, rw-r--r--
            archive.writestr(entry, read(directory, name), compress_type=zipfile.ZIP_DEFLATED,
                             compresslevel=9)
    return out.getvalue()


def tar_entry(name, kind, mode, epoch, size=0):
    entry = tarfile.TarInfo(name)
    entry.type, entry.mode, entry.mtime, entry.size = kind, mode, epoch, size
    entry.uid = entry.gid = 0
    entry.uname = entry.gname = ""
    return entry


def tar_gz_bytes(directory, names, epoch, folder):
    tar = io.BytesIO()
    # ustar: no pax header, which would carry times of its own.
    with tarfile.open(fileobj=tar, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        archive.addfile(tar_entry(folder, tarfile.DIRTYPE, 0o755, epoch))
        for name in sorted(names):
            data = read(directory, name)
            runnable = os.stat(os.path.join(directory, name)).st_mode & stat.S_IXUSR
            entry = tar_entry(f"{folder}/{name}", tarfile.REGTYPE, 0o755 if runnable else 0o644,
                              epoch, len(data))
            archive.addfile(entry, io.BytesIO(data))
    out = io.BytesIO()
    # No file name (the file object has none) and time 0 in the gzip header.
    with gzip.GzipFile(fileobj=out, mode="wb", compresslevel=9, mtime=0) as packed:
        packed.write(tar.getvalue())
    return out.getvalue()


def main(argv):
    if len(argv) < 4:
        fail("usage: write_archive.py SOURCE_DIR ARCHIVE DIR NAME...")
    source_dir, archive_path, directory, names = argv[0], argv[1], argv[2], argv[3:]
    file_name = os.path.basename(archive_path)
    try:
        epoch = entry_epoch(source_dir)
        if file_name.endswith(".zip"):
            data = zip_bytes(directory, names, epoch)
        elif file_name.endswith(TAR_SUFFIX):
            data = tar_gz_bytes(directory, names, epoch, file_name[:-len(TAR_SUFFIX)])
        else:
            fail(f"{archive_path}: the name ends in neither .zip nor {TAR_SUFFIX}")
        with open(archive_path, "wb") as f:
            f.write(data)
    except OSError as error:
        fail(f"{error.filename}: {error.strerror}")


if __name__ == "__main__":
    main(sys.argv[1:])
