# Draws the README's figure: density and distribution function of a
# three-phase Coxian next to an exponential with the same mean.
# Run from the package's folder after installing it: Rscript tools/figure.R
library(sorvane)

prob <- c(0.1, 0.3, 0.6)
rate <- c(4, 2, 1.5)
mean <- mcox(1, prob, rate)
x <- seq(0, 4, length.out = 401)

png("man/figures/README-coxian.png", width = 900, height = 380, res = 110)
op <- par(mfrow = c(1, 2), mar = c(4, 4, 2.5, 1), las = 1)
cols <- c("#1b6ca8", "#c0392b")
matplot(x, cbind(dcox(x, prob, rate), dexp(x, 1 / mean)), type = "l", lty = 1, lwd = 2,
        col = cols, xlab = "x", ylab = "density", main = "Density")
legend("topright", c("Coxian, 3 phases", "exponential, same mean"), col = cols, lwd = 2, bty = "n")
matplot(x, cbind(pcox(x, prob, rate), pexp(x, 1 / mean)), type = "l", lty = 1, lwd = 2,
        col = cols, xlab = "x", ylab = "probability", main = "Distribution function", ylim = c(0, 1))
par(op)
invisible(dev.off())
cat(sprintf("prob = (%s), rate = (%s), mean %.4f\n",
            paste(prob, collapse = ", "), paste(rate, collapse = ", "), mean))
