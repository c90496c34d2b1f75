#!/usr/bin/env bash
# Fuzzes the MP3 checker and the RIFF WAVE reader (scripts/fuzz-run.sh). Not part of CI.
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/fuzz-run.sh" fuzz_mp3checker fuzz_riff
