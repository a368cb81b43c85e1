#!/bin/bash
# The whole recipe: training shards, the three networks, export and scrambling.
# Every step is seeded and resumes where it stopped; run it again after an
# interruption.  Shards are made by PROCS processes (default 8); the detector then
# trains with 4 threads beside the symbol network and, after it, the classifier
# with 4 (about 25 minutes of shards and about 125 minutes of training on 8
# cores).  Runs niced.
#   training/train_all.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
procs="${PROCS:-8}"
py="nice -n 10 /usr/bin/python3"

# waitAll: waits for every background job and fails when one of them failed.
waitAll() {
    local pid
    for pid in $(jobs -p); do wait "$pid"; done
}

# shards <kind> <count> [--heldout]: shard k of a kind always comes from the same seed,
# so splitting the range over processes gives the same material.
shards() {
    local kind=$1 count=$2 extra=${3:-} per=$(( ($2 + procs - 1) / procs )) first
    for (( first = 0; first < count; first += per )); do
        $py "$here/datasets.py" "$kind" --first "$first" --shards $(( per < count - first ? per : count - first )) $extra &
    done
    waitAll
}
# The plate material is straightened by the library's own corner search.
"$here/build_tool.sh" orvex2platecorners >/dev/null
shards detection 240
shards symbols 80
shards letters 32
shards symbols 3 --heldout

# The detector learns 3000 iterations on the first third of its frames, then goes on
# to 4500 on two thirds and to 6000 on all (its learning-rate schedule stretched at
# each resume, so the rate rises again there).
( $py "$here/train_detection.py" --threads 4 --iters 3000 --shards 80 &&
  $py "$here/train_detection.py" --threads 4 --iters 4500 --shards 160 &&
  $py "$here/train_detection.py" --threads 4 --iters 6000 ) &
# The classifier learns on the boxes that the trained symbol network finds, so it
# follows the symbol network, on the same threads.
( $py "$here/train_symbols.py" --threads 4 &&
  $py "$here/train_classifier.py" --threads 4 ) &
waitAll

# Real photographs (realdata.py; the folder ORVEX2_REAL_DATA names, by default
# ../shared/datasets/ru-real beside the project): the trained networks go on
# learning on real frames and real plate cut-outs, beside rendered plates of every
# zone put into real frames.  The plates that the trained detector finds where the
# labels box none are mined once, before the detector learns on real frames.
[ -f "$here/cache/real_unboxed.json" ] || {
    $py "$here/export_onnx.py" detection --out "$here/cache/detection_rendered.onnx"
    $py "$here/realdata.py" unboxed "$here/cache/detection_rendered.onnx"
}
shards scenes 20
shards scenesymbols 20
[ -f "$here/cache/realsymbols/shard00000.pkl" ] || $py "$here/realplates.py" --draws 4
( $py "$here/train_detection.py" --threads 4 --iters 6600 --schedule-from 6000 --lr 1e-3 --real-share 0.5 --shards 60 &&
  $py "$here/train_detection.py" --threads 4 --iters 7100 --schedule-from 6600 --lr 7e-4 --real-share 0.35 --shards 60 ) &
( $py "$here/train_symbols.py" --threads 4 --iters 6700 --schedule-from 6000 --lr 1e-3 --shards 24 &&
  $py "$here/train_classifier.py" --threads 4 --schedule-from 3900 --epochs 1 --lr 1e-3 ) &
waitAll
# Second real round: the real cut-outs labelled again by the networks just trained
# (they keep more plates), then one more stage of each network.  The classifier's
# first real epoch ends at iteration 4723 (3900 + one epoch of its material).
$py "$here/realplates.py" --draws 4
$py "$here/train_detection.py" --threads 4 --iters 8100 --schedule-from 7100 --lr 5e-4 --real-share 0.4 --shards 60 &
( $py "$here/train_symbols.py" --threads 4 --iters 7300 --schedule-from 6700 --lr 7e-4 --shards 24 &&
  $py "$here/train_classifier.py" --threads 4 --schedule-from 4723 --epochs 1 --lr 1e-3 ) &
waitAll
# Third real round: the detector alone, its real frames seen whole half of the time
# (as the library sees them; plates that fill the frame came out split in two).
$py "$here/train_detection.py" --threads 4 --iters 8900 --schedule-from 8100 --lr 5e-4 --real-share 0.4 \
    --whole-share 0.5 --shards 18
# Fourth real round: the real cut-outs labelled a third time, then the symbol network
# on them and on symbol material in the renderer's realistic look (drawn plate faces,
# real spacing, bolts, frames, weathering; datasets.py), in two stages.  The
# classifier stays as it is: one more epoch on this material, tried on the boxes of
# either stage, read no real plate more and fewer rendered ones:
#   $py "$here/train_classifier.py" --threads 4 --schedule-from 5587 --epochs 1 --lr 1e-3 --kinds "$symbolKinds"
shards realisticsymbols 24
$py "$here/realplates.py" --draws 4
symbolKinds=symbols,letters,realsymbols,scenesymbols,realisticsymbols
$py "$here/train_symbols.py" --threads 4 --iters 8100 --schedule-from 7300 --lr 7e-4 --shards 24 --kinds "$symbolKinds"
$py "$here/train_symbols.py" --threads 4 --iters 8900 --schedule-from 8100 --lr 5e-4 --shards 24 --kinds "$symbolKinds"
# and the detector on frames in the realistic look beside its earlier material (the
# shipped run raised its target on resume, 9600, 9900, then 10700; EXPERIMENTS.md).
shards realistic 18
$py "$here/train_detection.py" --threads 4 --iters 10700 --schedule-from 8900 --lr 5e-4 --real-share 0.4 \
    --whole-share 0.5 --shards 18 --kinds detection,scenes,realistic
# Eighth real round: only the detector's objectness learns, so that its boxes stay
# those the symbol network reads; on real frames and on frames with a date stamp
# or a watermark written in (decoys.py), text of the kind it boxed wrongly on real
# photographs.
$py "$here/train_detection.py" --threads 4 --iters 11500 --schedule-from 10700 --lr 5e-4 --real-share 0.3 \
    --whole-share 0.5 --shards 18 --kinds detection,scenes,realistic --decoy-share 0.3 --objectness-only
# Tenth real round: the detector grown by one residual block at stride 16 and two at
# stride 32 (its new blocks start as nearly the identity), learning whole again, on
# four times the rendered frames of the stages before (EXPERIMENTS.md).
shards realistic 42
$py "$here/train_detection.py" --threads 4 --iters 13500 --schedule-from 11500 --lr 5e-4 --real-share 0.3 \
    --whole-share 0.5 --shards 78 --kinds detection,scenes,realistic --decoy-share 0.3 --depth 1,2,3,3
# Fifteenth real round: a quarter of the frames seen as close-ups, in which one plate
# takes up to 0.95 of the width, and two residual blocks more at stride 32, whose
# cells then see across such a plate (EXPERIMENTS.md).
$py "$here/train_detection.py" --threads 4 --iters 15500 --schedule-from 13500 --lr 3e-4 --real-share 0.3 \
    --whole-share 0.5 --shards 78 --kinds detection,scenes,realistic --decoy-share 0.3 --depth 1,2,3,5 \
    --zoom-share 0.25
# Fourteenth real round: the classifier one epoch more, on the text plates of the
# real train frames at the frames' own size beside its earlier material and the
# realistic-look symbols, of which it keeps only the plates that it reads nine
# symbols in ten of: the look blurs, stains or glares some plates past reading, and
# learning those made it unsure of blurred symbols (EXPERIMENTS.md).
$py "$here/realplates.py" --draws 4 --frames
$py "$here/train_classifier.py" --threads 4 --schedule-from 5587 --epochs 1 --lr 3e-4 \
    --kinds "$symbolKinds,realframesymbols" --realistic-min-read 0.9
"$here/ship_models.sh"
/usr/bin/python3 "$here/evaluate.py" detection
/usr/bin/python3 "$here/evaluate.py" symbols
