#!/usr/bin/env bash
# Names: every plot file name that gridmorph itself would take otherwise
# (help for -h..., skipped for -vec, blanks stripped, cut at 1024 bytes) or
# that a line-based protocol would split (TAB, newline) converts to the bytes
# of a direct conversion of a plainly named copy; names that do not exist,
# a CRLF list, two plot files of one cube and one file named twice neither
# remove nor falsify a cube.  A path longer than the system's PATH_MAX
# converts too.  Files that are not the batch's own (a user's NAME.err, a
# link of that name, a plot file named like a failure record, a link
# NAME.cube) keep their bytes; an empty output or a folder NAME.cube is no
# cube.
#   check_names.sh GRIDMORPH_BINARY SOURCE_DIR
source "$(dirname "$0")/calculations.sh"
example plain
direct_conversion plain/dens.plt reference.cube

# hazard | plot file path (each in a folder of its own, with the example's coord)
long_folder=names/long$(printf '/%0200d' 1 2 3 4 5 6)
cases=(
  "help option|names/help/-h2o.plt"
  "help option alone|names/help2/-h"
  "vector option|names/vec/water-vec.plt"
  "leading blank|names/lead/ dens.plt"
  "trailing blank|names/trail/dens.plt "
  "TAB|names/tab/dens$(printf '\t')x.plt"
  "newline in the name|names/newline/dens$(printf '\nx').plt"
  "newline in the folder|names/new$(printf '\n')line/dens.plt"
  "backslash|names/back\\slash/de\\ns.plt"
  "non-ASCII|names/unicode/dichte-ü-ŋ.plt"
  "control character|names/control/dens$(printf '\001').plt"
  "home prefix folder|names/~/dens.plt"
  "over 1024 bytes|$long_folder/dens.plt"
  "a 250-byte name|names/long-name/$(printf 'x%.0s' {1..246}).plt"
)
: > names.nul
for entry in "${cases[@]}"; do
  path=${entry#*|}
  mkdir -p "${path%/*}"
  cp "$source/examples/water.plt" "$path"
  cp "$source/examples/coord" "${path%/*}/coord"
  printf '%s\0' "$path" >> names.nul
done
# A lone "dens.plt" beside the leading-blank one is what gridmorph would
# convert instead: it must stay untouched and have no cube.
echo "not this one" > "names/lead/dens.plt"
[ "$(wc -c < names.nul)" -gt 1024 ] || fail "the long path is not over 1024 bytes"

status=0
gridmorph-batch -0 - < names.nul > report.txt 2> errors.txt || status=$?
cat report.txt errors.txt
[ "$status" -eq 0 ] || fail "-0 with awkward names: status $status"
grep -qx "converted ${#cases[@]}, skipped 0, failed 0 (of ${#cases[@]}; job log: gridmorph-batch.log)" report.txt ||
  fail "not every awkward name converted"
for entry in "${cases[@]}"; do
  hazard=${entry%%|*} path=${entry#*|}
  name=${path##*/} stem=${name%.*}
  [ -n "$stem" ] || stem=$name
  cmp -s reference.cube "${path%/*}/$stem.cube" || fail "$hazard: the cube differs from a direct conversion"
done
[ ! -e names/lead/dens.cube ] || fail "leading blank: the name without the blank was converted"

# A path over PATH_MAX (4096 bytes), which no single system call takes: made,
# converted and compared a directory at a time.
python3 - "$source/examples" <<'PYTHON'
import os, shutil, sys
os.mkdir('deep')
os.chdir('deep')
parts = ['%0250d' % i for i in range(20)]
for part in parts:
    os.mkdir(part)
    os.chdir(part)
shutil.copy(sys.argv[1] + '/water.plt', 'dens.plt')
shutil.copy(sys.argv[1] + '/coord', 'coord')
os.chdir('/'.join(['..'] * 21))
with open('deep.nul', 'wb') as names:
    names.write(('deep/' + '/'.join(parts) + '/dens.plt').encode() + b'\0')
PYTHON
gridmorph-batch -0 - < deep.nul > report.txt || { cut -c 1-200 report.txt; fail "a path over PATH_MAX did not convert"; }
python3 - reference.cube <<'PYTHON' || fail "a path over PATH_MAX: the cube differs from a direct conversion"
import os, sys
reference = open(sys.argv[1], 'rb').read()
os.chdir('deep')
for i in range(20):
    os.chdir('%0250d' % i)
sys.exit(open('dens.cube', 'rb').read() != reference)
PYTHON

# The same names as arguments, and a failing one shown escaped.
example $'broken/tab\there'
echo "just text" > $'broken/tab\there/dens.plt'
status=0
mapfile -d '' -t listed < names.nul
gridmorph-batch --force -- "${listed[@]}" $'broken/tab\there/dens.plt' > report.txt || status=$?
[ "$status" -eq 1 ] || fail "arguments: status $status, expected 1"
grep -qxF 'FAILED broken/tab\there/dens.plt (status 2): Sorry, but this does not seem to be a file of plx/pvx type!' report.txt ||
  { cat report.txt; fail "a TAB in a failing name is not shown escaped"; }
grep -qx "converted ${#cases[@]}, skipped 0, failed 1 (of $((${#cases[@]} + 1)); job log: gridmorph-batch.log)" report.txt ||
  { cat report.txt; fail "arguments: wrong summary"; }
[ -e $'broken/tab\there/dens.err' ] || fail "the failure left no NAME.err"

# Names in messages: every character that does not print is shown escaped,
# so that a report shows the name as it is.
# hazard | a missing plot file's name | the report line
shown=(
  "a byte-order mark|shown/$(printf '\xef\xbb\xbf')dens.plt|FAILED shown/\ufeffdens.plt (status 80): no such plot file"
  "a right-to-left override|shown/dens$(printf '\xe2\x80\xae')tlp.plt|FAILED shown/dens\u202etlp.plt (status 80): no such plot file"
  "a no-break space|shown/dens$(printf '\xc2\xa0')x.plt|FAILED shown/dens\xa0x.plt (status 80): no such plot file"
  "an escape character|shown/dens$(printf '\033')[2J.plt|FAILED shown/dens\x1b[2J.plt (status 80): no such plot file"
)
for entry in "${shown[@]}"; do
  IFS='|' read -r hazard name expected <<< "$entry"
  gridmorph-batch -- "$name" > report.txt 2>&1 && fail "$hazard: a missing file converted"
  grep -qxF "$expected" report.txt || { cat report.txt; fail "$hazard: no line [$expected]"; }
done

# hazard ^ command ^ expected report line
example kept
gridmorph-batch kept/dens.plt > /dev/null || fail "the first conversion failed"
cmp reference.cube kept/dens.cube
cp -p kept/dens.cube kept-before.cube
example own && mv own/dens.plt own/dens.err
checks=(
  "a misspelt name^gridmorph-batch kept/dens.plx^FAILED kept/dens.plx (status 80): no such plot file"
  "a CRLF list^printf 'kept/dens.plt\\r\\n' | gridmorph-batch -^converted 0, skipped 1, failed 0 (of 1; job log: gridmorph-batch.log)"
  "a missing folder^gridmorph-batch missing/dens.plt^FAILED missing/dens.plt (status 80): no such plot file"
  "a NUL-separated list without -0^printf 'kept/dens.plt\\0' | gridmorph-batch -^gridmorph-batch: the names on standard input hold NUL bytes: give -0 for a NUL-separated list"
  "a name - after --^gridmorph-batch -- - < /dev/null^FAILED - (status 80): no such plot file"
  "a folder named as a plot file^gridmorph-batch kept^FAILED kept (status 80): a directory, not a plot file"
  "a plot file named as its failure record^gridmorph-batch own/dens.err^FAILED own/dens.err (status 81): not converted: the plot file has the name of its own cube or failure record"
  "one file named twice^gridmorph-batch --force kept/dens.plt ./kept//dens.plt kept/../kept/dens.plt^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)"
)
for entry in "${checks[@]}"; do
  IFS='^' read -r hazard command expected <<< "$entry"
  bash -c "$command" > report.txt 2>&1 || true
  grep -qxF "$expected" report.txt || { cat report.txt; fail "$hazard: no line [$expected]"; }
  cmp kept-before.cube kept/dens.cube || fail "$hazard: the up-to-date cube was changed or removed"
done
cmp "$source/examples/water.plt" own/dens.err || fail "a plot file named as its failure record was changed"

# Files that are not the batch's own keep their bytes, whatever their name;
# the job log too writes into nothing but a log of its own, a refused log
# name ending the run with status 2 before anything is converted.
# hazard | setup in folder own2 (the example there, then this) | GRIDMORPH_BATCH_LOG | batch arguments | status | report line | file that must keep its bytes
printf '#!/bin/sh\nexit 0\n' > bin/gridmorph-silent
# An older gridmorph, which ended its message stops with status 0.
printf '#!/bin/sh\ngridmorph "$@"\nexit 0\n' > bin/gridmorph-status-0
chmod +x bin/gridmorph-silent bin/gridmorph-status-0
echo "precious" > precious.txt
owned=(
  "a user's dens.err beside a conversion that works|echo mine > own2/dens.err; cp own2/dens.err keep|||0|converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)|own2/dens.err"
  "a link dens.err to another file, and a failure|ln -s ../precious.txt own2/dens.err; : > own2/coord; cp precious.txt keep|||1|FAILED own2/dens.plt (status 4): ERROR: Seems not to be a typical coord file, \$coord is missing! [no dens.err written: there is one not the batch's own]|precious.txt"
  "a listed plot file named as another's failed output|cp own2/dens.plt own2/dens.cube.failed; : > own2/coord; cp own2/dens.cube.failed keep||own2/dens.cube.failed|1|converted 0, skipped 0, failed 2 (of 2; job log: gridmorph-batch.log)|own2/dens.cube.failed"
  "a log name linked to a user's file|ln -s precious.txt linked.log; cp precious.txt keep|linked.log||2|gridmorph-batch: the job log linked.log is a symbolic link: give GRIDMORPH_BATCH_LOG another name|precious.txt"
  "a log name that is a user's file|cp precious.txt notes.log; cp precious.txt keep|notes.log||2|gridmorph-batch: the job log notes.log holds something else than a job log: give GRIDMORPH_BATCH_LOG another name|notes.log"
  "a log name that is the listed plot file|cp own2/dens.plt keep|own2/dens.plt||2|gridmorph-batch: the job log own2/dens.plt would be own2/dens.plt or one of its outputs: give GRIDMORPH_BATCH_LOG another name|own2/dens.plt"
  "a log name that is the plot file's cube|cp reference.cube own2/dens.cube; touch -d '-1 min' own2/dens.cube; cp own2/dens.cube keep|./own2/../own2/dens.cube||2|gridmorph-batch: the job log ./own2/../own2/dens.cube would be own2/dens.plt or one of its outputs: give GRIDMORPH_BATCH_LOG another name|own2/dens.cube"
  "a link dens.cube to a newer file is no up-to-date cube|touch -d '+1 hour' precious.txt; ln -s ../precious.txt own2/dens.cube; cp precious.txt keep|||0|converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)|precious.txt"
)
for entry in "${owned[@]}"; do
  IFS='|' read -r hazard setup log extra expected_status expected kept <<< "$entry"
  rm -rf own2 keep linked.log notes.log && example own2
  eval "$setup"
  status=0
  GRIDMORPH_BATCH_LOG=$log gridmorph-batch own2/dens.plt ${extra:+"$extra"} > report.txt 2>&1 || status=$?
  [ "$status" -eq "$expected_status" ] || { cat report.txt; fail "$hazard: status $status, not $expected_status"; }
  grep -qxF "$expected" report.txt || { cat report.txt; fail "$hazard: no line [$expected]"; }
  cmp -s keep "$kept" || fail "$hazard: $kept was changed or removed"
done
# The last case's link dens.cube gave way to the cube itself.
[ ! -L own2/dens.cube ] && cmp -s reference.cube own2/dens.cube || fail "a link dens.cube was not replaced by the cube"

# An input replaced by an older-dated file keeps its old modification time
# but gets a new status change time: the cube is out of date.
# hazard | before the first run (in folder aged, with old.plt and old.coord one day old) | the change after it
older=(
  "a plot file replaced by an older one (mv)||mv old.plt aged/dens.plt"
  "a plot file overwritten keeping an older time (cp -p)||cp -p old.plt aged/dens.plt"
  "coord linked to an older file (ln -sfn)|ln -sfn ../reference.coord aged/coord|ln -sfn ../old.coord aged/coord"
)
cp "$source/examples/coord" reference.coord
for entry in "${older[@]}"; do
  IFS='|' read -r hazard before change <<< "$entry"
  rm -rf aged && example aged
  cp aged/dens.plt old.plt && cp aged/coord old.coord && touch -d '-1 day' old.plt old.coord
  eval "$before"
  gridmorph-batch aged/dens.plt > /dev/null || fail "$hazard: the first run failed"
  eval "$change"
  gridmorph-batch aged/dens.plt > report.txt || { cat report.txt; fail "$hazard: the second run failed"; }
  grep -qxF "converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)" report.txt ||
    { cat report.txt; fail "$hazard: the cube counted as up to date"; }
done
rm -rf own2 && example own2
GRIDMORPH=gridmorph-silent gridmorph-batch own2/dens.plt > report.txt && fail "an empty output counted as converted"
grep -qxF 'FAILED own2/dens.plt (status 0): no output at all' report.txt || { cat report.txt; fail "an empty output: no failure line"; }
[ ! -e own2/dens.cube ] && [ ! -e own2/dens.cube.failed ] || fail "an empty output left a cube"
rm -rf own2 && example own2 && mkdir own2/dens.cube
gridmorph-batch own2/dens.plt > report.txt && fail "a folder named dens.cube counted as a cube"
grep -q '^FAILED own2/dens.plt (status 82): cannot write dens.cube: ' report.txt || { cat report.txt; fail "a folder named dens.cube"; }
# A failed --force run over an up-to-date cube, then a plain run: the cube
# stands, so the batch's own dens.err goes.
rm -rf own2 && example own2
gridmorph-batch own2/dens.plt > /dev/null
GRIDMORPH=gridmorph-silent gridmorph-batch --force own2/dens.plt > /dev/null && fail "the silent program converted"
[ -e own2/dens.err ] || fail "the failed --force run left no dens.err"
gridmorph-batch own2/dens.plt > report.txt || fail "the plain run after a failed --force run"
[ ! -e own2/dens.err ] || fail "the batch's own dens.err stays beside an up-to-date cube"

# What a failure says of itself and of the cube it keeps.
# hazard | setup in folder own2 (the example there, then this) | GRIDMORPH | report line
said=(
  "a program that fails without a word||false|FAILED own2/dens.plt (status 1): (no message)"
  "an older gridmorph's message stop, status 0|: > own2/coord|gridmorph-status-0|FAILED own2/dens.plt (status 0): ERROR: Seems not to be a typical coord file, \$coord is missing!"
  "a folder named as the cube|mkdir own2/dens.cube|false|FAILED own2/dens.plt (status 1): (no message) [dens.cube is there and not a regular file]"
  "an old cube beside a failure|cp reference.cube own2/dens.cube; touch -d '-1 day' own2/dens.cube|false|FAILED own2/dens.plt (status 1): (no message) [whether dens.cube is up to date cannot be told: it has no record dens.cube.inputs]"
)
for entry in "${said[@]}"; do
  IFS='|' read -r hazard setup program expected <<< "$entry"
  rm -rf own2 && example own2
  eval "$setup"
  GRIDMORPH=$program gridmorph-batch own2/dens.plt > report.txt 2>&1 && fail "$hazard: converted"
  grep -qxF "$expected" report.txt || { cat report.txt; fail "$hazard: no line [$expected]"; }
done
# A cube converted again keeps its permission bits and group, as writing
# into it would.
rm -rf own2 && example own2
gridmorph-batch own2/dens.plt > /dev/null || fail "permissions: the first run failed"
chmod 640 own2/dens.cube && chgrp daemon own2/dens.cube
before=$(stat -c '%a %G' own2/dens.cube)
gridmorph-batch --force own2/dens.plt > /dev/null || fail "permissions: the second run failed"
[ "$(stat -c '%a %G' own2/dens.cube)" = "$before" ] ||
  fail "permissions: the new cube has $(stat -c '%a %G' own2/dens.cube), the old one had $before"

# Two plot files of one cube: both reported, neither converted; an existing
# cube stays, and is called stale when older than its inputs.
cp kept/dens.plt kept/dens.plx
status=0
gridmorph-batch --force kept/dens.plt kept/dens.plx > report.txt || status=$?
cat report.txt
[ "$status" -eq 1 ] || fail "same stem: status $status"
grep -qxF "FAILED kept/dens.plt (status 81): not converted: kept/dens.plx would give the same dens.cube" report.txt &&
  grep -qxF "FAILED kept/dens.plx (status 81): not converted: kept/dens.plt would give the same dens.cube" report.txt ||
  fail "same stem: the pair was not reported with its reason"
cmp kept-before.cube kept/dens.cube || fail "same stem: the existing cube was changed"
[ -e kept/dens.err ] || fail "same stem: no dens.err records the failure"
rm kept/dens.plx
touch -d '+1 min' kept/coord
echo "just text" > kept/dens.plt
gridmorph-batch kept/dens.plt > report.txt && fail "a broken plot file converted"
grep -qF 'FAILED kept/dens.plt (status 2): Sorry, but this does not seem to be a file of plx/pvx type! [the existing dens.cube is stale: not made from these inputs]' report.txt ||
  { cat report.txt; fail "the failure does not call the kept cube stale"; }
cmp kept-before.cube kept/dens.cube || fail "a failure changed or removed the existing cube"
echo "${#cases[@]} awkward names converted byte-identically; misspelt names, CRLF lists and same-stem pairs left every cube in place"
