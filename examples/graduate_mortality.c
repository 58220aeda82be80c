/*
 * Graduates crude death rates by age with KVSM1, the exposure serving as the weight, and
 * prints age, observed rate, weight and graduated rate with the five statistics.
 *
 *   graduate_mortality [file.csv [order [h]]]
 *
 * The file has a header line and the columns age,deaths,exposure[,...].
 */
#include <stdio.h>
#include <stdlib.h>

#include "kervel.h"

#ifndef EXAMPLE_DATA
#define EXAMPLE_DATA "sweden_males_2015_ages60_100.csv"
#endif

enum { kMaxAges = 200 };

/* Reads up to kMaxAges rows of age, deaths and exposure; returns the count, or -1. */
static int ReadRates(const char* path, int* age, double* rate, double* exposure) {
  FILE* f = fopen(path, "r");
  if (f == NULL) return -1;
  char line[512];
  int n = 0;
  if (fgets(line, sizeof line, f) == NULL) n = -1; /* header */
  while (n >= 0 && n < kMaxAges && fgets(line, sizeof line, f) != NULL) {
    double deaths = 0.0;
    if (sscanf(line, "%d,%lf,%lf", &age[n], &deaths, &exposure[n]) != 3) continue;
    rate[n] = exposure[n] > 0.0 ? deaths / exposure[n] : 0.0;
    ++n;
  }
  fclose(f);
  return n;
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : EXAMPLE_DATA;
  const int order = argc > 2 ? atoi(argv[2]) : 3;
  const double h = argc > 3 ? atof(argv[3]) : 1e7;
  int age[kMaxAges];
  double rate[kMaxAges], exposure[kMaxAges], grad[kMaxAges], stat[5];
  char msg[KVSM1_MSG_SIZE];

  const int n = ReadRates(path, age, rate, exposure);
  if (n < 0) {
    fprintf(stderr, "cannot read %s\n", path);
    return 2;
  }
  const int status = KVSM1(n, order, h, 0.0, 0.0, rate, exposure, grad, stat, NULL, NULL, msg);
  if (status != 0) {
    fprintf(stderr, "KVSM1 returned %d:\n%s", status, msg);
    return 1;
  }
  printf("%s: %d ages, order %d, h = %g\n\n", path, n, order, h);
  printf("%5s %12s %12s %12s\n", "age", "observed", "weight", "graduated");
  for (int i = 0; i < n; ++i)
    printf("%5d %12.6f %12.1f %12.6f\n", age[i], rate[i], exposure[i], grad[i]);
  printf("\ncriterion %.6g  fit %.6g  smoothness %.6g  vertical %.6g  standard %.6g\n", stat[0],
         stat[1], stat[2], stat[3], stat[4]);
  return 0;
}
