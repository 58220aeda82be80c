// Shared pieces of the fuzz targets: a reader that turns the fuzzer's bytes into call
// arguments, the values most likely to break a numerical routine, the documented status messages
// composed independently of the library, and a check that stops the run with a report.
#ifndef KERVEL_FUZZ_COMMON_H
#define KERVEL_FUZZ_COMMON_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kvfuzz {

// Stops the run when a promise of the library is broken; the fuzzer saves the input.
#define KVFUZZ_CHECK(cond)                                                            \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

// True when the environment asks for one line per call on stderr (KVFUZZ_TRACE set), to see
// what an input decodes to.
inline bool Tracing() {
  static const bool on = std::getenv("KVFUZZ_TRACE") != nullptr;
  return on;
}

// Reads the input front to back; past its end every read gives zero bytes.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint64_t Bits64() {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = v << 8 | Byte();
    return v;
  }
  // An integer in [lo, hi] from one byte.
  int Range(int lo, int hi) { return lo + Byte() % (hi - lo + 1); }

  // A count or an order: mostly small, sometimes one of the extremes of a 32-bit integer.
  std::int32_t Int(int lo, int hi) {
    const std::uint8_t mode = Byte();
    if (mode < 240) return Range(lo, hi);
    static const std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(),
                                            std::numeric_limits<std::int32_t>::max(),
                                            1 << 30,
                                            -(1 << 30) - 1,
                                            (1 << 30) - 1,
                                            -1,
                                            0,
                                            1 << 16};
    return extremes[mode % 8];
  }

  // A double: mostly an ordinary value in a range suited to the argument, otherwise a NaN, an
  // infinity, a signed zero, a huge or tiny value, or any bit pattern at all.
  double Real(double lo, double hi) {
    const std::uint8_t mode = Byte();
    if (mode < 160) return lo + (hi - lo) * (Byte() / 255.0);
    switch (mode % 16) {
      case 0:
        return std::numeric_limits<double>::quiet_NaN();
      case 1:
        return std::numeric_limits<double>::infinity();
      case 2:
        return -std::numeric_limits<double>::infinity();
      case 3:
        return -0.0;
      case 4:
        return 0.0;
      case 5:
        return 1e308;
      case 6:
        return -1e308;
      case 7:
        return std::numeric_limits<double>::denorm_min();
      case 8:
        return DBL_MIN;
      case 9:
        return 1e-300;
      case 10:
        return DBL_MAX;
      case 11:
        return std::nextafter(1.0, 2.0);
      case 12:
        return 1e150;
      case 13:
        return -1e-310;
      default: {
        const std::uint64_t bits = Bits64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
      }
    }
  }

  // An array of count doubles; one byte chooses how wild its values are.
  std::vector<double> Reals(std::size_t count, double lo, double hi) {
    std::vector<double> v(count);
    const std::uint8_t mode = Byte();
    for (std::size_t i = 0; i < count; ++i)
      v[i] = mode < 128 ? lo + (hi - lo) * (Byte() / 255.0) : Real(lo, hi);
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A rate of a difference operator: 0 for half the inputs, otherwise one in [-2, 2] or a value
// of Real's extremes.
inline double PenaltyRate(Reader& in) {
  return in.Byte() < 128 ? 0.0 : in.Real(-2.0, 2.0);
}

// The factor l of the fit to the standard table: 0 or -0 for most inputs (the standard table may
// then be null), otherwise one in [0, 1] or a value of Real's extremes.
inline double TableFactor(Reader& in) {
  const std::uint8_t mode = in.Byte();
  return mode < 96 ? 0.0 : mode < 112 ? -0.0 : in.Real(0.0, 1.0);
}

// The offset past a 64-byte boundary at which the test heap places the blocks of the call, picked
// by the input's last byte (0 past its end, so that older inputs keep their meaning): where a
// block lands may not change a stored bit.
inline std::size_t HeapOffset(Reader& in) {
  return 8u * (in.Byte() % 8u);
}

// A block of exactly the given bytes on the heap, so that the sanitizer sees any access past
// its end; filled with a pattern that the checks compare against.
class Block {
 public:
  Block(std::size_t bytes, std::uint8_t pattern)
      : bytes_(bytes), data_(static_cast<std::uint8_t*>(std::malloc(bytes ? bytes : 1))) {
    std::memset(data_, pattern, bytes);
  }
  Block(const void* from, std::size_t bytes) : Block(bytes, 0) {
    if (bytes) std::memcpy(data_, from, bytes);
  }
  ~Block() { std::free(data_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  template <typename T>
  T* As() const {
    return reinterpret_cast<T*>(data_);
  }
  bool Same(const Block& other) const {
    return bytes_ == other.bytes_ && std::memcmp(data_, other.data_, bytes_) == 0;
  }
  std::size_t size() const { return bytes_; }

 private:
  std::size_t bytes_;
  std::uint8_t* data_;
};

// The documented message of a nonzero status of KVSM1 (dimension 1) or KVSM2 (2).
inline std::string Message(int status, int dimension) {
  std::string line;
  switch (status) {
    case 11:
      line = "rc=11.  Order must be less than number of elements.\r\n";
      break;
    case 12:
      line = "rc=12.  Order must be 1, 2, 3, or 4.\r\n";
      break;
    case 13:
      line = "rc=13.  One or more of the weights is negative.\r\n";
      break;
    case 14:
      line = "rc=14.  The smoothness factor is not positive.\r\n";
      break;
    case 15:
      line = "rc=15.  The factor for fit to a table must be in the range [0,1].\r\n";
      break;
    case 16:
      line = "rc=16.  The weights must be non-negative.\r\n";
      break;
    case -21:
      line = "rc=-21.  Difference matrix is not positive definite.  Cannot solve.\r\n";
      break;
    case -2:
    case -3:
    case -4:
    case -5:
      line = "rc=" + std::to_string(status) + ".  Program cannot allocate sufficient space.\r\n";
      break;
    default:
      line = "Unknown return code.  rc=" + std::to_string(status) + "\r\n";
      break;
  }
  return line + "C Declare:\n" +
         (dimension == 1
              ? "int KVSM1(long n, long order, double h,\n"
              : "int KVSM2(long row, long col, long horder, long vorder, double h, double v,\n") +
         "   double *raw, double *weight,\n" + "   double *grad, double *stat, char *msg)\n";
}

// Checks the message in a buffer of `size` bytes: exactly the documented text, NUL-terminated
// within the buffer.
inline void CheckMessage(const Block& msg, int status, int dimension) {
  const char* text = msg.As<char>();
  const void* nul = std::memchr(text, '\0', msg.size());
  KVFUZZ_CHECK(nul != nullptr);
  KVFUZZ_CHECK(std::string(text) == Message(status, dimension));
}

// Two doubles with the same bits, or both NaN.
inline bool SameReal(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace kvfuzz

#endif
