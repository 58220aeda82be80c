library(testthat)
library(kervel)

test_check("kervel")
