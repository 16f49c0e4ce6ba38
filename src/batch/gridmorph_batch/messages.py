"""How the batch says things: names shown escaped so that one message is one
line, messages on standard error, and the error that ends a run with
status 2 (raised anywhere, said and ended by the command line alone)."""

import contextlib
import errno
import os
import resource
import sys


def escaped(path):
    """PATH for a message: backslashes doubled, bytes that are not UTF-8 and
    every character that does not print (controls, format characters such
    as a byte-order mark, separators other than the blank) as escapes, so
    that one report is one line and shows the name as it is."""
    raw = os.fsencode(path).replace(b"\\", b"\\\\")
    return printable(raw.decode("utf-8", "backslashreplace"))


NAMED_ESCAPES = {"\t": "\\t", "\n": "\\n", "\r": "\\r"}


def printable(text):
    """TEXT with each character that does not print as an escape."""
    return "".join(c if c.isprintable() else NAMED_ESCAPES.get(c) or
                   (f"\\x{ord(c):02x}" if ord(c) < 0x100 else f"\\u{ord(c):04x}" if ord(c) < 0x10000
                    else f"\\U{ord(c):08x}") for c in text)


def one_line(text):
    """TEXT with its white space runs made single blanks and any other
    character that does not print escaped (a message is shown on a terminal)."""
    return printable(" ".join(text.split()))


# The errors by which the machine's limits refuse one more process,
# descriptor or page of memory now.
SHORTAGE_ERRNOS = {errno.EAGAIN, errno.EMFILE, errno.ENFILE, errno.ENOMEM}


def shortage(error):
    """ERROR's text, naming the limit reached where one was."""
    if error.errno == errno.EAGAIN:
        return f"the process limit (ulimit -u {resource.getrlimit(resource.RLIMIT_NPROC)[0]}) allows no more processes"
    if error.errno == errno.EMFILE:
        return f"the descriptor limit (ulimit -n {resource.getrlimit(resource.RLIMIT_NOFILE)[0]}) allows no more files"
    return error.strerror


# What a folder that refuses file locks (flock) is said to do: a network
# file system without its lock service, mounted so.
NO_LOCKS_TEXT = "the folder allows no file locks (No locks available)"


def refusal(error):
    """ERROR's text, naming the limit reached or the locks refused where
    one of those is the cause."""
    return NO_LOCKS_TEXT if error.errno == errno.ENOLCK else shortage(error)


def complain(message):
    """MESSAGE on standard error, where it can still be written."""
    with contextlib.suppress(OSError):
        sys.stderr.write(f"gridmorph-batch: {message}\n")
        sys.stderr.flush()


class UsageError(Exception):
    """What makes the run end with status 2 before it converts anything (or
    once parallel refused to run): a wrong command line or environment.  Its
    text is the message (SHOW_USAGE: the usage text is shown instead); the
    command line says it and ends the run."""

    def __init__(self, message, show_usage=False):
        super().__init__(message)
        self.show_usage = show_usage
