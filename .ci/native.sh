#!/usr/bin/env bash
# Second build of the simulator alone with every vector unit of this machine
# (TSUNAMI_NATIVE=ON, build-native/), run on the golden scenario: its outputs
# must be byte-identical to those of the portable default build, which the
# test suite has already checked against the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== native build (build-native/): the golden scenario, byte for byte"
cmake -S . -B build-native -DCMAKE_BUILD_TYPE=Release -DTSUNAMI_NATIVE=ON -DTSUNAMI_EXTRAS=OFF \
  -DBUILD_TESTING=OFF > /dev/null
cmake --build build-native -j "${JOBS:-2}" --target tsunami > /dev/null
# No vector maths library: its last bits differ from the scalar functions.
if nm -D --undefined-only build-native/tsunami | grep -q '_ZGV'; then
  echo "build-native/tsunami calls vectorised maths (_ZGV symbols)" >&2
  exit 1
fi
# No fused multiply-add anywhere in the program's own code (it rounds once
# where the model rounds twice).
if objdump -d --no-show-raw-insn build-native/tsunami | grep -qE '\svfn?m(add|sub)'; then
  echo "build-native/tsunami holds fused multiply-add instructions:" >&2
  objdump -d --no-show-raw-insn build-native/tsunami | grep -E '\svfn?m(add|sub)' | head -5 >&2
  exit 1
fi
bash tests/e2e/check_run.sh "$PWD/build-native/tsunami" "$PWD/tests/e2e/golden" "$PWD/build-native/run-golden"
