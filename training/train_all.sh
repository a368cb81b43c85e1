#!/bin/bash
# The whole recipe: training shards, the three networks, export and scrambling.
# Every step is seeded and resumes where it stopped; run it again after an
# interruption.  Runs niced, with at most THREADS threads for training (default 4).
#   training/train_all.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
threads="${THREADS:-4}"
py="nice -n 10 /usr/bin/python3"
$py "$here/datasets.py" detection --first 0 --shards 40
$py "$here/datasets.py" symbols --first 0 --shards 30
$py "$here/datasets.py" symbols --first 0 --shards 3 --heldout
$py "$here/train_detection.py" --threads "$threads"
$py "$here/train_symbols.py" --threads "$threads"
$py "$here/train_classifier.py" --threads "$threads"
"$here/ship_models.sh"
/usr/bin/python3 "$here/evaluate.py" detection
/usr/bin/python3 "$here/evaluate.py" symbols
