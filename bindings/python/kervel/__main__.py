"""python3 -m kervel: the command line."""

import sys

from .cli import main

sys.exit(main())
