#!/bin/sh
# Checks the dynamic symbols of the shared library: exactly the 26 exports, the
# bare ones under their plain names, the ones that return or take standard
# containers under their mangled names with a void* handle; nothing else, so no
# symbol of the internal namespace or of a template instance leaks out.
lib="$1"
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}') || exit 1
expected=$(cat <<'EOF'
Orvex2Init
Orvex2Init2
Orvex2Release
Orvex2ReleaseP
Orvex2Settings
Orvex2SettingsJSON
orvx2PLate
orvx2AddImage
orvx2inference
_Z14orvx2GetResultPv
_Z17orvx2GetAddResultPv
orvx2GetResultJSON
orvx2GetAddResultJSON
_Z17orvx2GetResultMemPv
orvx2GetResultMemJSON
Orvex2Trajectory
Orvex2TrajectoryRelease
_Z23Orvex2TrajectoryProcessPvSt6vectorI12NumberResultSaIS1_EES0_I12ObjectResultSaIS4_EE
Orvex2TrajectoryProcessJSON
_Z25Orvex2TrajectoryGetResultPv
Orvex2TrajectoryGetResultJSON
Orvex2Version
Orvex2EmergencyServicesInit
Orvex2CreateLineIntersection
Orvex2GetLineIntersection
orvx2SetMemStream
EOF
)
[ "$(echo "$expected" | wc -l)" -eq 26 ] || { echo "the expected list does not hold 26 exports"; exit 1; }
status=0
for name in $expected; do
    echo "$symbols" | grep -qx "$name" || { echo "missing export: $name"; status=1; }
done
for name in $symbols; do
    echo "$expected" | grep -qx "$name" || { echo "unexpected export: $name"; status=1; }
done
exit $status
