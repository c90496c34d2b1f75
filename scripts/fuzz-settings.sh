#!/usr/bin/env bash
# Fuzzes the settings file's load, change and save (scripts/fuzz-run.sh). Not part of CI.
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/fuzz-run.sh" fuzz_settings_roundtrip
