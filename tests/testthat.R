library(testthat)
library(sorvane)

test_check("sorvane")
