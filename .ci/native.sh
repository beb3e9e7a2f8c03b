#!/usr/bin/env bash
# Second build, of every program, with every vector unit of this machine
# (TSUNAMI_NATIVE=ON, build-native/, no tests): no program may call the
# vector maths library or hold a fused multiply-add, and the simulator, run
# on the golden scenario, must give outputs byte-identical to those of the
# portable default build, which the test suite has already checked against
# the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${NATIVE_BUILD:-build-native}  # another folder for a local try
echo "== native build ($build/): every program free of fused multiply-adds, the golden scenario byte for byte"
# The programs are the executables the configuration defines, read from
# CMake's file API, so a program that an option leaves out (or brings in)
# is left out of (or brought into) the check with it.
mkdir -p "$build/.cmake/api/v1/query"
: > "$build/.cmake/api/v1/query/codemodel-v2"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTSUNAMI_NATIVE=ON -DTSUNAMI_EXTRAS=ON -DBUILD_TESTING=OFF \
  > /dev/null
cat > "$build/programs.cmake" <<'CMAKE'
# Writes the name and file of each executable target of the build in BUILD,
# one "NAME PATH" a line, to OUT.
set(reply ${BUILD}/.cmake/api/v1/reply)
file(GLOB indexes ${reply}/index-*.json)
list(SORT indexes)
list(POP_BACK indexes index)
file(READ ${index} json)
string(JSON codemodel GET "${json}" reply codemodel-v2 jsonFile)
file(READ ${reply}/${codemodel} json)
string(JSON count LENGTH "${json}" configurations 0 targets)
math(EXPR last "${count} - 1")
file(WRITE ${OUT} "")
foreach(i RANGE ${last})
  string(JSON file GET "${json}" configurations 0 targets ${i} jsonFile)
  file(READ ${reply}/${file} target)
  string(JSON type GET "${target}" type)
  if(type STREQUAL "EXECUTABLE")
    string(JSON name GET "${target}" name)
    string(JSON path GET "${target}" artifacts 0 path)
    file(APPEND ${OUT} "${name} ${path}\n")
  endif()
endforeach()
CMAKE
cmake -DBUILD="$build" -DOUT="$build/programs.txt" -P "$build/programs.cmake"
mapfile -t names < <(cut -d' ' -f1 "$build/programs.txt")
grep -q '^tsunami ' "$build/programs.txt" || { echo "no tsunami target in $build" >&2; exit 1; }
cmake --build "$build" -j "${JOBS:-2}" --target "${names[@]}" > /dev/null
status=0
while read -r name path; do
  binary=$build/$path
  # No vector maths library: its last bits differ from the scalar functions.
  if nm -D --undefined-only "$binary" | grep -q '_ZGV'; then
    echo "$binary calls vectorised maths (_ZGV symbols)" >&2
    status=1
  fi
  # No fused multiply-add anywhere in the program's own code (it rounds once
  # where the model rounds twice).
  fused=$(objdump -d --no-show-raw-insn "$binary" | grep -E '\svfn?m(add|sub)' || true)
  if [ -n "$fused" ]; then
    echo "$binary holds fused multiply-add instructions:" >&2
    head -n 5 <<< "$fused" >&2
    status=1
  fi
done < "$build/programs.txt"
[ "$status" = 0 ] || exit 1
echo "${#names[@]} programs without vectorised maths or fused multiply-adds: ${names[*]}"
bash tests/e2e/check_run.sh "$PWD/$build/tsunami" "$PWD/tests/e2e/golden" "$PWD/$build/run-golden"
