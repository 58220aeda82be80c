# The bits of doubles as hexadecimal words, the way the native tests print them.
bits <- function(x) {
  vapply(as.double(x), function(v) paste(as.character(writeBin(v, raw(), endian = "big")),
                                         collapse = ""), "")
}
from_bits <- function(hex) {
  vapply(hex, function(h) readBin(as.raw(strtoi(substring(h, seq(1, 15, 2), seq(2, 16, 2)),
                                                16L)), "double", endian = "big"), 0,
         USE.NAMES = FALSE)
}
