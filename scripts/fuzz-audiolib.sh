#!/usr/bin/env bash
# Fuzzes the MP3 checker, the RIFF WAVE reader, the MP3 frame walk and the MP3
# decoder (scripts/fuzz-run.sh). Not part of CI.
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/fuzz-run.sh" fuzz_mp3checker fuzz_riff fuzz_mp3walk fuzz_mp3decoder
