"""GNU parallel's options as parallel itself reads them from PARALLEL, so
that the batch finds every option naming hosts or losing the workers'
records however it is written.  parallel reads its options with Perl's
Getopt::Long, configured with bundling and require_order:

- a long option (--name) may be given by any prefix that names one option
  alone (--sshloginf is --sshloginfile; --sshl is refused, being
  --sshlogin or --sshloginfile), unless POSIXLY_CORRECT is set; a whole
  name is that option even where it begins another (--ssh); case does not
  matter; its value follows after '=' or as the next word;
- single letters (-S) may be bundled (-kS node1, -kSnode1), case matters,
  and a letter taking a value takes the rest of the word, or the next word;
- the first word that is no option ends the options (and '--', dropped).

The table is of one version of parallel; a newer one may know more
options, so an unknown word is passed over, not taken for the end.
"""

import collections

# parallel's options (version 20221122), each with its other names, by what
# they take: nothing, a value, or a value where the next word is no option.
NO_VALUE = (
    "xargs m X v resume resume-failed|resumefailed retry-failed|retryfailed silent keep-order|keeporder|k "
    "no-keep-order|nokeeporder|nok|no-k group g ungroup|u latest-line|latestline|ll "
    "line-buffer|line-buffered|linebuffer|linebuffered|lb tmux tmux-pane|tmuxpane null|0 quote|q plus noswap "
    "max-line-length-allowed|maxlinelengthallowed number-of-cpus|numberofcpus number-of-sockets|numberofsockets "
    "number-of-cores|numberofcores number-of-threads|numberofthreads "
    "use-sockets-instead-of-threads|usesocketsinsteadofthreads use-cores-instead-of-threads|usecoresinsteadofthreads "
    "use-cpus-instead-of-cores|usecpusinsteadofcores shell-quote|shellquote|shell_quote tag ctag color|colour "
    "color-failed|colour-failed|colorfailed|colourfailed|color-fail|colour-fail|colorfail|colourfail|cf onall nonall "
    "filter-hosts|filterhosts|filter-host controlmaster|M transfer cleanup ctrl-c|ctrlc no-ctrl-c|no-ctrlc|noctrlc "
    "compress open-tty|o tty T dry-run|dryrun|dr progress eta bar shuf recordenv|record-env session plain tollef gnu "
    "link|xapply will-cite|willcite|nn|nonotice|no-notice no-run-if-empty|norunifempty|r csv help|h interactive|p "
    "verbose|t version|V show-limits|showlimits exit|x semaphore fg bg wait shebang|hashbang _pipe-means-argfiles Y "
    "skip-first-line|skipfirstline bug pipe|spreadstdin round-robin|roundrobin|round regexp|regex "
    "remove-rec-sep|removerecsep|rrs output-as-files|outputasfiles|files cat fifo pipe-part|pipepart tee "
    "hgrp|hostgrp|hostgroup|hostgroups embed")
VALUE = (
    "debug|D sql sql-master|sqlmaster sql-worker|sqlworker sql-and-worker|sqlandworker joblog|jl results|result|res "
    "parens rpl I extensionreplace|er U basenamereplace|bnr dirnamereplace|dnr basenameextensionreplace|bner "
    "seqreplace slotreplace jobs|j delay ssh-delay|sshdelay load nice tag-string|tagstring ctag-string|ctagstring "
    "sshlogin|S sshloginfile|slf ssh transfer-file|transferfile|transfer-files|transferfiles|tf return trc "
    "basefile|bf template|tmpl B work-dir|workdir|wd W rsync-opts|rsyncopts tmpdir|tempdir "
    "use-compress-program|compress-program|usecompressprogram|compressprogram "
    "use-decompress-program|decompress-program|usedecompressprogram|decompressprogram H total-jobs|totaljobs|total "
    "arg-sep|argsep arg-file-sep|argfilesep trim env profile|J linkinputsource|xapplyinputsource "
    "halt-on-error|haltonerror|halt limit memfree memsuspend retries timeout term-seq|termseq max-procs|maxprocs|P "
    "delimiter|d max-chars|maxchars|s arg-file|argfile|a E process-slot-var|processslotvar max-args|maxargs|n "
    "max-replace-args|maxreplaceargs|N col-sep|colsep|C L min-version|minversion "
    "semaphore-timeout|semaphoretimeout|st semaphore-name|semaphorename|id recstart recend block-size|blocksize|block "
    "block-timeout|blocktimeout|bt header shard bin group-by|groupby filter _parset shell-completion|shellcompletion "
    "_test")
OPTIONAL_VALUE = "replace|i eof|e max-lines|maxlines|l"

# One option's use in PARALLEL: its first name (sshlogin), as it was
# written (--sshl, -S), its value (None for none), and its words' positions.
Use = collections.namedtuple("Use", "option written value positions")


def _table():
    """{long name (lower case): (first name, what it takes)} and the same for single letters."""
    long_names, letters = {}, {}
    for takes, groups in (("", NO_VALUE), ("=", VALUE), (":", OPTIONAL_VALUE)):
        for group in groups.split():
            names = group.split("|")
            for name in names:
                if len(name) == 1:
                    letters[name] = (names[0], takes)
                else:
                    long_names[name.lower()] = (names[0], takes)
    return long_names, letters


LONG_NAMES, LETTERS = _table()


class OptionError(ValueError):
    """A word parallel refuses: a prefix of several options (CANDIDATES,
    their first names), or no option this table knows (no candidates: it
    may be one of a newer parallel)."""

    def __init__(self, message, candidates=()):
        super().__init__(message)
        self.candidates = frozenset(candidates)


def long_option(written, abbreviations=True):
    """(first name, what it takes) of the long option WRITTEN (without its
    dashes), as parallel finds it; OptionError when there is none or the
    prefix names several."""
    name = written.lower()
    if name in LONG_NAMES:
        return LONG_NAMES[name]
    hits = {}  # first name -> (the name matched, what it takes)
    for full, (first, takes) in sorted(LONG_NAMES.items(), reverse=True):
        if abbreviations and name and full.startswith(name):
            hits[first] = (full, takes)
    if len(hits) == 1:
        first, (_, takes) = hits.popitem()
        return first, takes
    if hits:
        matched = sorted(full for full, _ in hits.values())
        raise OptionError(f"--{written} is ambiguous (--{', --'.join(matched)})", hits)
    raise OptionError(f"--{written} is no option of GNU parallel")


def read_options(words, abbreviations=True):
    """The options of PARALLEL's WORDS as parallel reads them, each a Use,
    up to the first word that is no option.  A word parallel would refuse
    is a Use whose option is an OptionError; the words after it are read
    on as if it took no value (it may be an option of a newer parallel)."""
    uses = []
    position = 0
    while position < len(words):
        word = words[position]
        if word == "--" or not word.startswith("-") or word == "-":
            break
        if word.startswith("--"):
            written, equals, value = word[2:].partition("=")
            try:
                option, takes = long_option(written, abbreviations)
            except OptionError as error:
                option, takes = error, ""
            taken = (position,)
            if not equals:
                value = None
                if takes == "=" or (takes == ":" and position + 1 < len(words)
                                    and not words[position + 1].startswith("-")):
                    if position + 1 == len(words):
                        value = ""
                    else:
                        position += 1
                        value, taken = words[position], (position - 1, position)
            uses.append(Use(option, "--" + written, value, taken))
        else:
            position = _read_bundle(words, position, uses)
        position += 1
    return uses


def _read_bundle(words, position, uses):
    """Reads the single letters of words[POSITION] into USES; the position
    of the last word it took."""
    word = words[position]
    for place, letter in enumerate(word[1:], start=1):
        if letter not in LETTERS:
            uses.append(Use(OptionError(f"-{letter} is no option of GNU parallel"), "-" + letter, None, (position,)))
            return position
        option, takes = LETTERS[letter]
        if not takes:
            uses.append(Use(option, "-" + letter, None, (position,)))
            continue
        value, taken = word[place + 1:], (position,)
        if not value and (takes == "=" or (position + 1 < len(words) and not words[position + 1].startswith("-"))):
            if position + 1 < len(words):
                position += 1
                value, taken = words[position], (position - 1, position)
        uses.append(Use(option, "-" + letter, value, taken))
        return position
    return position
