#!/usr/bin/env bash
# Builds the source package into $BUILD/package and installs it from there
# (into $LIB when set), so that the vignette is built and installed with it
# and vignette("sorvane") finds it: R CMD INSTALL of the tree builds no
# vignette. Without knitr, rmarkdown or pandoc the package is built and
# installed without the vignette, and this says so.
set -eu
cd "$(dirname "$0")/.."
R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}
BUILD=${BUILD:-build}
LIB=${LIB:-}

out=$BUILD/package
rm -rf "$out"
mkdir -p "$out"
flags=()
if ! "$RSCRIPT" -e 'ok <- requireNamespace("knitr", quietly = TRUE) &&
                        requireNamespace("rmarkdown", quietly = TRUE) &&
                        rmarkdown::pandoc_available("1.12.3")
                  quit(status = if (ok) 0 else 1)' >/dev/null 2>&1; then
  cat >&2 <<'MSG'
install-package: knitr, rmarkdown or pandoc is missing, so sorvane is installed
without its vignette (vignette("sorvane") will not be found). To have it, install
them (Debian: apt-get install r-cran-knitr r-cran-rmarkdown pandoc) and run
make install again.
MSG
  flags=(--no-build-vignettes)
fi
src=$(pwd)
# R CMD build works on a copy of the tree and writes the tarball to the
# current directory.
(cd "$out" && "$R" CMD build "${flags[@]}" "$src")
tarball=$(ls "$out"/sorvane_*.tar.gz)
if [ -n "$LIB" ]; then
  mkdir -p "$LIB"
  "$R" CMD INSTALL -l "$LIB" "$tarball"
else
  "$R" CMD INSTALL "$tarball"
fi
