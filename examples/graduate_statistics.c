/*
 * Graduates the death rates of Swedish men aged 60 to 100+ in 2015 by Poisson maximum
 * likelihood with KVPO1, the smoothing factor chosen by REML and the ages extended to 110 (ages
 * without exposure), then the crude rates by the Gaussian model with KVST1 and GCV. Prints the
 * rates with their 95 % band and the statistics, then the bit patterns of every result, so that
 * two builds can be compared exactly.
 *
 *   graduate_statistics [file.csv [last age]]
 *
 * The file has a header line and the columns age,deaths,exposure[,...].
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kervel.h"

#ifndef EXAMPLE_DATA
#define EXAMPLE_DATA "sweden_males_2015_ages60_100.csv"
#endif

enum { kMaxAges = 200 };

/* Reads up to kMaxAges rows of age, deaths and exposure; returns the count, or -1. */
static int ReadCounts(const char* path, int* age, double* deaths, double* exposure) {
  FILE* f = fopen(path, "r");
  if (f == NULL) return -1;
  char line[512];
  int n = 0;
  if (fgets(line, sizeof line, f) == NULL) n = -1; /* header */
  while (n >= 0 && n < kMaxAges && fgets(line, sizeof line, f) != NULL) {
    if (sscanf(line, "%d,%lf,%lf", &age[n], &deaths[n], &exposure[n]) != 3) continue;
    ++n;
  }
  fclose(f);
  return n;
}

/* Prints the label and the 16 hexadecimal digits of the bits of each of the count doubles. */
static void PrintBits(const char* label, const double* x, int count) {
  printf("%s", label);
  for (int i = 0; i < count; ++i) {
    unsigned char b[8];
    memcpy(b, &x[i], 8);
    printf(" ");
    for (int k = 7; k >= 0; --k) printf("%02x", b[k]);
  }
  printf("\n");
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : EXAMPLE_DATA;
  const int last = argc > 2 ? atoi(argv[2]) : 110;
  int age[kMaxAges];
  double deaths[kMaxAges], exposure[kMaxAges], rate[kMaxAges], g[kMaxAges], se[kMaxAges];
  double stat[KV_STAT_SIZE], h = 0.0;
  char msg[KVST_MSG_SIZE];

  int n = ReadCounts(path, age, deaths, exposure);
  if (n < 1) {
    fprintf(stderr, "cannot read %s\n", path);
    return 2;
  }
  /* The ages beyond the data: no exposure, so no observation. */
  const int observed = n;
  while (n < kMaxAges && age[n - 1] < last) {
    age[n] = age[n - 1] + 1;
    deaths[n] = exposure[n] = 0.0;
    ++n;
  }
  int status = KVPO1(n, 2, KV_CRIT_REML, &h, 0.0, NULL, deaths, exposure, g, se, NULL, stat, msg);
  if (status != KV_OK) {
    fprintf(stderr, "KVPO1 returned %d:\n%s", status, msg);
    return 1;
  }
  printf("%s: %d ages observed, graduated to age %d\n", path, observed, age[n - 1]);
  printf("Poisson, order 2, h = %.5g chosen by REML: edf %.4f, deviance %.4f, %g graduations\n\n",
         h, stat[KV_STAT_EDF], stat[KV_STAT_FIT], stat[KV_STAT_EVALUATIONS]);
  printf("%5s %10s %10s %10s %10s\n", "age", "crude", "rate", "lower 95%", "upper 95%");
  for (int i = 0; i < n; i += (i < observed - 1 ? 5 : 1)) {
    char crude[16] = "";
    if (i < observed) snprintf(crude, sizeof crude, "%.5f", deaths[i] / exposure[i]);
    printf("%5d %10s %10.5f %10.5f %10.5f\n", age[i], crude, exp(g[i]), exp(g[i] - 1.96 * se[i]),
           exp(g[i] + 1.96 * se[i]));
  }
  PrintBits("\nbits h", &h, 1);
  PrintBits("bits stat", stat, 17);
  PrintBits("bits log-rates", g, n);
  PrintBits("bits se", se, n);

  /* The Gaussian graduation of the crude rates, weighted by the exposure, h by GCV. */
  for (int i = 0; i < observed; ++i) rate[i] = deaths[i] / exposure[i];
  status =
      KVST1(observed, 2, KV_CRIT_GCV, &h, 0.0, 0.0, NULL, rate, exposure, g, se, NULL, stat, msg);
  if (status != KV_OK) {
    fprintf(stderr, "KVST1 returned %d:\n%s", status, msg);
    return 1;
  }
  printf("\nGaussian, order 2, h = %.5g chosen by GCV: edf %.4f, GCV %.6g, dispersion %.4g\n", h,
         stat[KV_STAT_EDF], stat[KV_STAT_GCV], stat[KV_STAT_DISPERSION]);
  PrintBits("bits h", &h, 1);
  PrintBits("bits stat", stat, 17);
  PrintBits("bits values", g, observed);
  PrintBits("bits se", se, observed);
  return 0;
}
