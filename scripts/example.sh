#!/usr/bin/env bash
# Sets up (scripts/setup.sh) and runs the example that builds and solves a small model.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec .venv/bin/python examples/typical.py "$@"
