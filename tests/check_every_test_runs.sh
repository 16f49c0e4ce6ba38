#!/usr/bin/env bash
# Every test script is run: a file under tests/ named check_*, test_* or
# run_* (.sh or .py) must be in the command of a test of this build (ctest;
# itself or its folder, as a runner that finds the tests in a folder gets),
# or be named in .ci/run (the checks of packages and other builds), or in a
# CMakeLists.txt under tests/ (a test registered only on some processors),
# so that none is written and then forgotten.  Every fuzz harness
# (fuzz/fuzz_NAME.cpp) is built (fuzz/CMakeLists.txt) and run
# (fuzz/run_fuzzers.sh).
#   check_every_test_runs.sh CTEST BUILD_DIR SOURCE_DIR
set -euo pipefail
ctest=$1
build=$2
source=$(cd "$3" && pwd)
registered=$("$ctest" --test-dir "$build" --show-only=json-v1)
named=$(cat "$source/.ci/run" "$source"/tests/CMakeLists.txt "$source"/tests/*/CMakeLists.txt)
forgotten=0
while IFS= read -r -d '' script; do
  relative=${script#"$source/"}
  if grep -qF -e "\"$script\"" -e "\"$(dirname "$script")\"" <<< "$registered" || grep -qF -e "$relative" -e "${relative#tests/}" <<< "$named"; then
    continue
  fi
  echo "neither ctest nor .ci/run runs $relative"
  forgotten=$((forgotten + 1))
done < <(find "$source/tests" -type f \( -name 'check_*' -o -name 'test_*' -o -name 'run_*' \) \
           \( -name '*.sh' -o -name '*.py' \) -print0)
for harness in "$source"/tests/fuzz/fuzz_*.cpp; do
  name=$(basename "$harness" .cpp)
  for runner in "$source/tests/fuzz/CMakeLists.txt" "$source/tests/fuzz/run_fuzzers.sh"; do
    grep -qw -e "$name" "$runner" && continue
    echo "${runner#"$source/"} does not name the fuzz harness $name"
    forgotten=$((forgotten + 1))
  done
done
[ "$forgotten" -eq 0 ] || exit 1
echo "every test script is run by ctest or by .ci/run, every fuzz harness built and run"
