#!/usr/bin/env bash
# Fuzzes every upload metadata and manifest builder (scripts/fuzz-run.sh). Not part of CI.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exec bash "$here/fuzz-run.sh" fuzz_metadata
