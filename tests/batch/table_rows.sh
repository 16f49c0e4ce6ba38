# shellcheck shell=bash disable=SC2154  # work, batch, source: set by calculations.sh
# Shared by the table checks (sourced): runs a table of rows, each guarding
# one hazard, every row in a fresh folder $work/rowN, and names each row
# that fails; the check fails when any did, and otherwise reports itself
# skipped (ctest's status 77) when the machine could not run a row.
#   run_rows ARRAY_NAME
# Each row: hazard ^ setup (shell, in the row's folder; "-" for none) ^
# command (shell; its standard output and error go to output.txt) ^ its
# exit status ^ a line it must print ("-" for none; "~" then a regular
# expression, without "^", which separates the fields, for a line of that
# shape) ^ a check that must hold afterwards (shell; "-" for none).  A
# function skipped_row, where the caller defines one, is given each hazard
# and says why the machine cannot run it: the other rows run, and a check
# that left out a row never passes as if it had run it.  With
# ROWS set (a regular expression), only the rows whose hazard matches run.

run_rows() {
  local -n table=$1
  local row hazard setup command expected_status expected check why folder verdict number=0 failed=() skipped=()
  for row in "${table[@]}"; do
    IFS='^' read -r hazard setup command expected_status expected check <<< "$row"
    number=$((number + 1))
    [ -z "${ROWS:-}" ] || [[ $hazard =~ $ROWS ]] || continue
    if declare -F skipped_row > /dev/null && why=$(skipped_row "$hazard"); then
      echo "skipped: $hazard ($why)"
      skipped+=("$hazard: $why")
      continue
    fi
    folder=$work/row$number
    mkdir "$folder"
    if verdict=$(cd "$folder" && run_row "$setup" "$command" "$expected_status" "$expected" "$check" 2>&1); then
      echo "ok: $hazard"
      continue
    fi
    printf '%s\n' "$verdict" | sed 's/^/    /'
    echo "FAILED ROW: $hazard"
    failed+=("$hazard")
  done
  [ ${#failed[@]} -eq 0 ] || fail "${#failed[@]} of ${#table[@]} rows failed: $(printf '[%s] ' "${failed[@]}")"
  if [ ${#skipped[@]} -gt 0 ]; then
    echo "skipped: ${#skipped[@]} of ${#table[@]} rows, which this machine cannot run: $(printf '[%s] ' "${skipped[@]}")"
    exit "$SKIP"
  fi
}

# One row, in its folder (a subshell: what it sets stays there).
run_row() {
  local setup=$1 command=$2 expected_status=$3 expected=$4 check=$5 status=0
  if [ "$setup" != - ]; then
    eval "$setup" > setup.txt 2>&1 || { cat setup.txt; echo "the setup failed"; return 1; }
  fi
  eval "$command" > output.txt 2>&1 || status=$?
  [ "$status" -eq "$expected_status" ] || { cat output.txt; echo "status $status, not $expected_status"; return 1; }
  # A terminal's output ends its lines with carriage returns.
  case $expected in
    -) ;;
    "~"*) tr -d '\r' < output.txt | grep -qE -- "${expected#"~"}" || { cat output.txt; echo "no line matching [${expected#"~"}]"; return 1; } ;;
    *) tr -d '\r' < output.txt | grep -qxF -- "$expected" || { cat output.txt; echo "no line [$expected]"; return 1; } ;;
  esac
  if [ "$check" != - ] && ! eval "$check"; then
    cat output.txt
    echo "this does not hold: $check"
    return 1
  fi
}
