"""The Debian packages the training material draws from: the plate fonts and the
wallpaper photographs.  A run checks for them before it makes anything, so that a
machine without them stops at once with the names to install."""
import os
import sys

import backgrounds
import fonts


def missingPackages():
    return sorted(set(fonts.missingFonts()) | set(backgrounds.missingSources()))


def requireInstalled():
    """Ends the process with one line naming the missing packages, if there are any."""
    missing = missingPackages()
    if missing:
        sys.exit("training material needs the Debian packages %s: apt-get install %s"
                 % (", ".join(missing), " ".join(missing)))
