# Installs the R packages named on the command line that this R lacks, from
# the repositories this R is configured with (getOption("repos")), into the
# first library of .libPaths().
#   Rscript tools/install-deps.R Rcpp testthat [--suggested expm actuar]
# Packages after --suggested are wanted but not needed: the tests that use
# them are skipped without them, so failing to install them is reported and
# not an error.
args <- commandArgs(trailingOnly = TRUE)
cut <- match("--suggested", args, nomatch = length(args) + 1L)
needed <- args[seq_len(cut - 1L)]
suggested <- args[-seq_len(cut)]

lacking <- function(pkgs)
  pkgs[!vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)]
missing_needed <- lacking(needed)
missing_suggested <- lacking(suggested)
wanted <- c(missing_needed, missing_suggested)
if (!length(wanted))
  quit(status = 0)

repos <- getOption("repos")
repos <- repos[!is.na(repos) & nzchar(repos) & repos != "@CRAN@"]
if (!length(repos)) {
  msg <- paste0(
    "R lacks ", paste(wanted, collapse = ", "), ", and no package repository is set.\n",
    "Set one, for example in ~/.Rprofile: options(repos = c(CRAN = \"<a CRAN mirror>\")),\n",
    "or install the packages by hand (on Debian: apt-get install ",
    paste0("r-cran-", tolower(wanted), collapse = " "), ").")
  if (length(missing_needed)) {
    message(msg)
    quit(status = 1)
  }
  message(msg, "\nThe tests that use them will be skipped.")
  quit(status = 0)
}

lib <- .libPaths()[1L]
if (file.access(lib, 2L) != 0L) {
  lib <- Sys.getenv("R_LIBS_USER")
  dir.create(lib, recursive = TRUE, showWarnings = FALSE)
  .libPaths(c(lib, .libPaths()))
}
message("installing into ", lib, " from ", paste(repos, collapse = ", "), ": ",
        paste(wanted, collapse = ", "))
cores <- min(4L, max(1L, parallel::detectCores(), na.rm = TRUE))
install.packages(wanted, lib = lib, repos = repos, quiet = TRUE, Ncpus = cores)
# Once more for what did not install: a download or a lock left by another
# install fails one attempt, not the next.
again <- lacking(wanted)
if (length(again)) {
  message("installing again: ", paste(again, collapse = ", "))
  install.packages(again, lib = lib, repos = repos, quiet = TRUE, Ncpus = cores)
}

still_needed <- lacking(missing_needed)
still_suggested <- lacking(missing_suggested)
if (length(still_suggested))
  message("could not install ", paste(still_suggested, collapse = ", "),
          "; the tests that use them will be skipped")
if (length(still_needed)) {
  message("could not install ", paste(still_needed, collapse = ", "))
  quit(status = 1)
}
