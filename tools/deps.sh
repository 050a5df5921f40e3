#!/usr/bin/env bash
# Installs what a make target needs and this machine lacks.
#   bash tools/deps.sh GROUP...
# Groups:
#   package   the R packages the package needs (Rcpp)
#   vignette  what building the vignette needs: pandoc, knitr and rmarkdown, and
#             survival, whose data it fits (make install goes on without them)
#   cpp       the C++ suite: cmake, a C++ compiler, GoogleTest, GMP and MPFR
#   rtest     the R suite: testthat; Rmpfr, expm, actuar, survival, cli and flexsurv (suggested: the
#             tests that use them are skipped without them)
#   rcheck    R CMD check --as-cran: pandoc, which checks README.md and NEWS.md,
#             and qpdf, which checks the size of the documentation,
#             and knitr and rmarkdown, which build the vignette
#   clang     clang++-14 with its sanitizer and libFuzzer runtimes
#   valgrind  valgrind
# System packages are Debian's: as root on a machine with apt-get, the
# missing ones are installed; otherwise they are named and the script fails.
# R packages come, as root with apt-get, from Debian's r-cran-* packages
# where Debian has them, and otherwise from the repositories R is configured
# with (tools/install-deps.R).
set -u
cd "$(dirname "$0")/.."
RSCRIPT=${RSCRIPT:-Rscript}
export DEBIAN_FRONTEND=noninteractive

debs=()
r_needed=()
r_suggested=()
for group in "$@"; do
  case $group in
    package) r_needed+=(Rcpp) ;;
    vignette) debs+=(pandoc); r_suggested+=(knitr rmarkdown survival) ;;
    cpp) debs+=(cmake make g++ googletest libgtest-dev libgmp-dev libmpfr-dev) ;;
    rtest) r_needed+=(Rcpp testthat); r_suggested+=(Rmpfr expm actuar survival cli flexsurv) ;;
    rcheck) debs+=(pandoc qpdf); r_suggested+=(knitr rmarkdown) ;;
    clang) debs+=(clang-14 libclang-rt-14-dev) ;;
    valgrind) debs+=(valgrind) ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

have_apt() { [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null && command -v dpkg-query >/dev/null; }
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }

# apt-get update once, before the first install; skipped when this checkout
# did it in the last hour (every make target calls this script).
stamp=${BUILD:-build}/.apt-updated
apt_update() {
  if [ -z "$(find "$stamp" -mmin -60 2>/dev/null)" ]; then
    echo "apt-get update"
    apt-get update -qq || return 1
    mkdir -p "$(dirname "$stamp")" && touch "$stamp"
  fi
}
apt_install() {
  echo "apt-get install $*"
  apt_update && apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# System packages.
if [ ${#debs[@]} -gt 0 ]; then
  if command -v dpkg-query >/dev/null; then
    missing=()
    for d in "${debs[@]}"; do installed "$d" || missing+=("$d"); done
    if [ ${#missing[@]} -gt 0 ]; then
      if have_apt; then
        apt_install "${missing[@]}" || { echo "could not install ${missing[*]}" >&2; exit 1; }
      else
        echo "This machine lacks the Debian packages ${missing[*]}." >&2
        echo "Install them as root: apt-get install ${missing[*]}" >&2
        exit 1
      fi
    fi
  else
    echo "deps.sh: no dpkg here, so the system packages are not checked; needed:" \
         "${debs[*]} (or their equivalents)" >&2
  fi
fi

# R packages: Debian's where root with apt, then the R repositories.
lacking_r() {
  [ $# -eq 0 ] && return 0
  "$RSCRIPT" -e 'for (p in commandArgs(TRUE)) if (!requireNamespace(p, quietly = TRUE)) cat(p, "")' "$@"
}
if [ $((${#r_needed[@]} + ${#r_suggested[@]})) -gt 0 ]; then
  missing=$(lacking_r "${r_needed[@]}" "${r_suggested[@]}")
  if [ -n "$missing" ] && have_apt; then
    debian=()
    for p in $missing; do
      name=r-cran-$(echo "$p" | tr '[:upper:]' '[:lower:]')
      apt_update >/dev/null 2>&1
      [ -n "$(apt-cache policy "$name" 2>/dev/null | sed -n 's/^ *Candidate: *//p' | grep -v none)" ] && debian+=("$name")
    done
    [ ${#debian[@]} -gt 0 ] && { apt_install "${debian[@]}" || echo "could not install ${debian[*]}; trying R's repositories" >&2; }
  fi
  if [ -n "$(lacking_r "${r_needed[@]}" "${r_suggested[@]}")" ]; then
    "$RSCRIPT" tools/install-deps.R "${r_needed[@]}" --suggested "${r_suggested[@]}" || exit 1
  fi
fi
exit 0
