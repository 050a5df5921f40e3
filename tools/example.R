# A small evaluation: density of one exponential phase with rate 2 at 0.5 and 1.5.
library(sorvane)
print(.Call("sorvane_sorvane", c(1, 2, 1, 1, 0, 0, 0.5, 1.5, 1, 2, 1), PACKAGE = "sorvane"),
      digits = 16)
