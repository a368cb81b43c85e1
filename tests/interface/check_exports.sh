#!/bin/sh
# Checks the dynamic symbols of the shared library: the bare exports under their
# plain names, the list-returning ones under their mangled names with a void*
# parameter, and nothing of the internal namespace.
lib="$1"
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}') || exit 1
status=0
for name in Orvex2Init Orvex2Init2 Orvex2Release Orvex2ReleaseP Orvex2Settings Orvex2SettingsJSON \
            orvx2PLate orvx2AddImage orvx2inference orvx2SetMemStream Orvex2Version Orvex2EmergencyServicesInit \
            _Z14orvx2GetResultPv _Z17orvx2GetAddResultPv _Z17orvx2GetResultMemPv; do
    echo "$symbols" | grep -qx "$name" || { echo "missing export: $name"; status=1; }
done
if echo "$symbols" | grep -q '6ORVEX2'; then
    echo "internal symbols exported:"; echo "$symbols" | grep '6ORVEX2'; status=1
fi
exit $status
