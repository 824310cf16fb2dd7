#!/bin/sh
# The triple of the machine that runs the build, for configure's --build.
exec gcc -dumpmachine
