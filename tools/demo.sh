#!/usr/bin/env bash
# The main job. Until the telephone server exists, this runs the suite's own
# conformance and unit test programs so that a person can see what works.
set -euo pipefail
BUILD="${1:-build}"
echo "The telephone dictation server is not built yet; running the parts of the suite that exist."
ctest --test-dir "$BUILD" -j "$(nproc)" --output-on-failure
