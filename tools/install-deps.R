# Installs the R packages that sorvane needs and that this R lacks, from CRAN.
needed <- c("Rcpp", "testthat")
missing <- needed[!vapply(needed, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  lib <- .libPaths()[1]
  message("installing from CRAN: ", paste(missing, collapse = ", "))
  install.packages(missing, lib = lib, repos = "https://cloud.r-project.org")
}
