#!/usr/bin/env bash
# The example's 48-unit database built with the source's opt-in terms (docs/run-file.md), for the
# rows of the ablation (docs/forecast.md): OUT/horizontal (run-horizontal.toml), OUT/kajiura (the
# Kajiura filter alone) and OUT/both, each OUT/NAME/db beside its run.toml, the surveyed sea floor
# and points.txt: three of the databases of ablation-dbs.sh.  Each takes about 3 minutes with four
# units at once (JOBS, default 4).  Then:
#   HORIZONTAL_DB=OUT/horizontal/db KAJIURA_DB=OUT/kajiura/db BOTH_DB=OUT/both/db \
#     bash examples/forecast/ablation.sh OLD_DB SAME_DB NEW_DB
#   bash examples/forecast/run-terms.sh [OUT]     # OUT: runs/forecast-terms
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
exec bash "$root/examples/forecast/ablation-dbs.sh" "${1:-$root/runs/forecast-terms}" horizontal kajiura both
