#!/usr/bin/env bash
# Fuzzes the MP3 checker and the RIFF WAVE reader (scripts/fuzz-run.sh). Not part of CI.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$here/fuzz-run.sh" fuzz_mp3checker fuzz_riff
rm -f /tmp/plenk-fuzz-*  # the targets hand each input over as a file
