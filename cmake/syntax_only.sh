#!/bin/sh
# Runs the compiler's command for the syntax alone (no code is made), then leaves
# an empty object where the build expects one: the each-file-alone check
# (qro_alone_check in modules.cmake).
out=
prev=
for arg; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
"$@" -fsyntax-only && : >"$out"
