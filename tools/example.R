# A short evaluation after installing: the density and the distribution
# function of the README's three-phase Coxian, by both methods.
library(sorvane)
prob <- c(0.1, 0.3, 0.6) # the process ends after phase 1, 2 or 3
rate <- c(4, 2, 1.5)     # rates of the phases
x <- c(0.5, 1, 2)
cat("Coxian with prob = (0.1, 0.3, 0.6), rate = (4, 2, 1.5)\n")
print(data.frame(x = x,
                 density = dcox(x, prob, rate),
                 distribution = pcox(x, prob, rate),
                 upper.tail = pcox(x, prob, rate, lower.tail = FALSE),
                 closed.density = dcox(x, prob, rate, method = "closed")),
      digits = 10, row.names = FALSE)
cat(sprintf("median %.10g, mean %.10g\n", qcox(0.5, prob, rate), mcox(1, prob, rate)))
