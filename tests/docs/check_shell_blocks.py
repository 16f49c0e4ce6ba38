#!/usr/bin/python3
"""Runs the shell commands of the user documentation (README.md and
docs/*.md, read as they are when the check runs) against the built
programs, so that no command there can go stale.

    check_shell_blocks.py GRIDMORPH_BINARY SOURCE_DIR

What the Markdown marks, by the fence's info string:

  ```sh                  runs, under bash -e -o pipefail, in a fresh scratch
                         folder holding a copy of the checkout (no build
                         folders, no .git), with HOME a fresh folder of its
                         own and the built gridmorph and the checkout's
                         gridmorph-batch first on PATH; it fails at its
                         first failing command.
  ```output              right after a ```sh block: exactly what that block
                         prints, standard output and error together.
  ```sh no-run: REASON   is not run (a cluster, root, the network, the build
                         itself); the reason is required.

Any other fence of a shell (bash, shell, console, sh with other words) is
refused, so that no command escapes the check unmarked.  Each failure names
the file, the line and the command.  The pages' links to files of the
checkout (and to their headings, #anchor) must lead somewhere, too.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import typing
from pathlib import Path

FENCE = re.compile(r"^(?P<indent>\s*)(?P<fence>```+)(?P<info>.*)$")
SHELL_WORDS = {"sh", "bash", "shell", "console", "zsh", "shell-session"}
NO_RUN = re.compile(r"^sh no-run: \S")
# What a block's commands may not take from the machine that runs the check.
# (and every GRIDMORPH... and SLURM_... variable).
CLEARED_VARIABLES = ("PARALLEL", "CDPATH", "BASH_ENV", "ENV", "MANPATH")
CLEARED_PREFIXES = ("GRIDMORPH", "SLURM_")
BLOCK_SECONDS = 300  # a safety net only: a block that hangs fails instead of holding the suite


class Block(typing.NamedTuple):
    """A fenced block: its file's name, the line of its opening fence, its info
    string, its lines (the fence's indentation removed)."""
    path: str
    line: int
    info: str
    lines: list


def fenced_blocks(path, name):
    """Every fenced block of the Markdown file PATH (NAME in messages), in order."""
    blocks = []
    opening = None
    for number, text in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
        match = FENCE.match(text)
        if opening is None:
            if match:
                opening = (number, match["indent"], match["fence"], match["info"].strip(), [])
            continue
        start, indent, fence, info, lines = opening
        if match and match["fence"] == fence and not match["info"].strip():
            blocks.append(Block(name, start, info, lines))
            opening = None
            continue
        lines.append(text[len(indent):] if text.startswith(indent) else text.lstrip())
    if opening is not None:
        blocks.append(Block(name, opening[0], "unclosed", []))
    return blocks


def where(block, offset=0):
    """FILE:LINE of a block's opening fence, or of its line OFFSET (from 1)."""
    return f"{block.path}:{block.line + offset}"


def plan(blocks):
    """The blocks to run, each with the output block that follows it (or
    None), and the faults of the marking."""
    runs, faults = [], []
    for index, block in enumerate(blocks):
        word = block.info.split(" ", 1)[0] if block.info else ""
        if block.info == "unclosed":
            faults.append(f"{where(block)}: a fence that is never closed")
        elif block.info == "sh":
            following = blocks[index + 1] if index + 1 < len(blocks) else None
            expected = following if following is not None and following.info == "output" else None
            runs.append((block, expected))
        elif block.info == "output":
            if index == 0 or blocks[index - 1].info != "sh":
                faults.append(f"{where(block)}: an output block that follows no sh block")
        elif word in SHELL_WORDS and not NO_RUN.match(block.info):
            faults.append(f"{where(block)}: fenced '{block.info}': use 'sh' (runs) or 'sh no-run: REASON'")
    return runs, faults


LINK = re.compile(r"\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6} +(.*?) *#* *$")


def heading_anchor(title):
    """The anchor a heading gets: lower case, spaces as hyphens, no
    punctuation but hyphens and underscores."""
    title = re.sub(r"`([^`]*)`", r"\1", title).lower()
    return "".join(c for c in title if c.isalnum() or c in " -_").replace(" ", "-")


def page_anchors(path):
    """The anchors of a Markdown page's headings (outside fenced blocks)."""
    anchors, fenced = set(), False
    for text in path.read_text(encoding="utf-8").splitlines():
        if FENCE.match(text):
            fenced = not fenced
        elif not fenced and HEADING.match(text):
            anchors.add(heading_anchor(HEADING.match(text)[1]))
    return anchors


def broken_links(page, name):
    """Each link of PAGE to a file of the checkout that is not there, or to
    a heading that its page lacks."""
    broken, fenced = [], False
    for number, text in enumerate(page.read_text(encoding="utf-8").splitlines(), start=1):
        if FENCE.match(text):
            fenced = not fenced
            continue
        for target in [] if fenced else LINK.findall(text):
            if re.match(r"^[a-z]+:", target):
                continue  # another site's address: not checked here
            file_part, _, heading = target.partition("#")
            linked = (page.parent / file_part).resolve() if file_part else page
            if not linked.exists():
                broken.append(f"{name}:{number}: the link {target} leads to no file")
            elif heading and linked.suffix == ".md" and heading not in page_anchors(linked):
                broken.append(f"{name}:{number}: the link {target} leads to no heading of {file_part or name}")
    return broken


def programs_folder(scratch, binary, source):
    """A folder holding the built gridmorph and the checkout's batch launcher."""
    folder = scratch / "programs"
    folder.mkdir()
    (folder / "gridmorph").symlink_to(binary)
    (folder / "gridmorph-batch").symlink_to(source / "src" / "batch" / "gridmorph-batch")
    return folder


def block_environment(programs, home, temporary):
    """The environment a block runs in: the machine's, without what would
    steer the programs, with the programs first on PATH and a HOME of its own."""
    environment = {name: value for name, value in os.environ.items()
                   if name not in CLEARED_VARIABLES and not name.startswith(CLEARED_PREFIXES)}
    environment.update(PATH=f"{programs}{os.pathsep}{os.environ.get('PATH', '/usr/bin:/bin')}",
                       HOME=str(home), TMPDIR=str(temporary), LC_ALL="C")
    return environment


def checkout_files(source):
    """The checkout's files as a fresh clone has them: those git tracks or
    would (none it ignores: no build folders, nothing the README's steps
    left behind), or, where there is no git, all but the build folders."""
    if (source / ".git").exists() and shutil.which("git"):
        listed = subprocess.run(["git", "-C", str(source), "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], stdout=subprocess.PIPE, check=True).stdout
        return [Path(name) for name in listed.decode("utf-8", "surrogateescape").split("\0") if name]
    names = (path.relative_to(source) for path in source.rglob("*") if not path.is_dir())
    return [name for name in names
            if name.parts[0] != ".git" and not name.parts[0].startswith("build") and "__pycache__" not in name.parts]


def copy_checkout(source, files, destination):
    """Copies FILES (relative to SOURCE) into DESTINATION, links as links."""
    for name in files:
        origin = source / name
        if not origin.is_symlink() and not origin.is_file():
            continue  # deleted, not yet committed
        target = destination / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(origin, target, follow_symlinks=False)


def script_of(block, failed_at):
    """The block as a bash script whose first line is a trap noting the
    line and command that failed in FAILED_AT; the block's line N is then
    the script's line N + 1."""
    trap = f"trap 'printf \"%s\\n%s\\n\" \"$LINENO\" \"$BASH_COMMAND\" > {shlex.quote(str(failed_at))}' ERR"
    return trap + "\n" + "\n".join(block.lines) + "\n"


def failed_command(block, failed_at):
    """Where the block failed and the command there: (offset, command)."""
    if not failed_at.exists():
        return 0, None
    line, command = failed_at.read_text(encoding="utf-8").split("\n", 1)
    offset = int(line) - 1
    if 1 <= offset <= len(block.lines):
        command = block.lines[offset - 1]  # the whole line, a pipeline's every part
    return offset, command.strip()


def run_block(block, expected, checkout, programs, scratch):
    """Runs one block in a fresh copy of CHECKOUT (its folder and its
    files); its failure as a message, or None."""
    work = Path(tempfile.mkdtemp(dir=scratch, prefix="block-"))
    copy_checkout(checkout[0], checkout[1], work / "checkout")
    for folder in ("home", "tmp"):
        (work / folder).mkdir()
    failed_at = work / "failed-at"
    try:
        run = subprocess.run(["bash", "-eE", "-o", "pipefail", "-c", script_of(block, failed_at), "block"],
                             cwd=work / "checkout", env=block_environment(programs, work / "home", work / "tmp"),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=BLOCK_SECONDS, check=False)
    except subprocess.TimeoutExpired:
        return f"{where(block)}: the block did not end within {BLOCK_SECONDS} s"
    printed = run.stdout.decode("utf-8", "replace")
    if run.returncode != 0:
        offset, command = failed_command(block, failed_at)
        if command is None:
            return f"{where(block)}: the block ended with status {run.returncode}; it printed:\n{printed}"
        return f"{where(block, offset)}: `{command}` failed with status {run.returncode}; the block printed:\n{printed}"
    if expected is not None and printed.rstrip("\n") != "\n".join(expected.lines).rstrip("\n"):
        return f"{where(expected)}: the block above printed other than its output block says; it printed:\n{printed}"
    shutil.rmtree(work)
    return None


def main():
    """Runs every block meant to run; fails naming each that failed."""
    binary = Path(sys.argv[1]).resolve()
    source = Path(sys.argv[2]).resolve()
    pages = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
    blocks = [block for page in pages for block in fenced_blocks(page, str(page.relative_to(source)))]
    runs, failures = plan(blocks)
    for page in pages:
        failures += broken_links(page, str(page.relative_to(source)))
    skipped = sum(1 for block in blocks if NO_RUN.match(block.info))
    with tempfile.TemporaryDirectory(prefix="gridmorph-docs-") as scratch:
        scratch = Path(scratch)
        programs = programs_folder(scratch, binary, source)
        checkout = (source, checkout_files(source))
        for block, expected in runs:
            failure = run_block(block, expected, checkout, programs, scratch)
            if failure:
                failures.append(failure)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print(f"{len(failures)} faults in the shell blocks and links of {len(pages)} pages ({len(runs)} blocks run)")
        return 1
    if not runs:
        print("no shell block found to run")
        return 1
    print(f"ran the {len(runs)} shell blocks of {len(pages)} pages ({skipped} marked no-run);"
          " every link leads somewhere")
    return 0


if __name__ == "__main__":
    sys.exit(main())
