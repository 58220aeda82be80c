/*
 * graduate_table: graduates a table of crude mortality rates (ages x calendar years) with
 * KVSM2 and prints an excerpt of the observed and graduated rates and the five statistics.
 *
 * Usage: graduate_table [data folder]
 * The folder holds denmark_males_deaths_matrix.csv and denmark_males_exposure_matrix.csv: a
 * header line "age,year1,year2,...", then one line per age "age,value1,value2,...".
 * The crude rate of a cell is deaths / exposure and its weight is the exposure.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kervel.h"

#ifndef EXAMPLE_DATA_DIR
#define EXAMPLE_DATA_DIR "data/denmark"
#endif

enum { kMaxRows = 200, kMaxCols = 200, kLine = 8192 };

/* Reads a table of at most kMaxRows x kMaxCols values into values (row by row), the first
 * column into ages and the header into years. Returns 0, or -1 with a message on stderr. */
static int ReadTable(const char* path, int* rows, int* cols, int* ages, int* years,
                     double* values) {
  FILE* f = fopen(path, "r");
  char line[kLine];
  int r = 0, c = 0;
  if (f == NULL) {
    fprintf(stderr, "cannot open %s\n", path);
    return -1;
  }
  if (fgets(line, sizeof line, f) == NULL) {
    fprintf(stderr, "%s is empty\n", path);
    fclose(f);
    return -1;
  }
  {
    char* p = strchr(line, ',');
    while (p != NULL && c < kMaxCols) {
      years[c++] = (int)strtol(p + 1, NULL, 10);
      p = strchr(p + 1, ',');
    }
  }
  while (r < kMaxRows && fgets(line, sizeof line, f) != NULL) {
    char* p = line;
    int k;
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '\0') continue;
    ages[r] = (int)strtol(p, &p, 10);
    for (k = 0; k < c; ++k) {
      if (*p != ',') {
        fprintf(stderr, "%s: line %d has fewer than %d values\n", path, r + 2, c);
        fclose(f);
        return -1;
      }
      values[r * c + k] = strtod(p + 1, &p);
    }
    ++r;
  }
  fclose(f);
  *rows = r;
  *cols = c;
  return 0;
}

int main(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : EXAMPLE_DATA_DIR;
  static int ages[kMaxRows], years[kMaxCols], ages2[kMaxRows], years2[kMaxCols];
  static double deaths[kMaxRows * kMaxCols], exposure[kMaxRows * kMaxCols];
  static double raw[kMaxRows * kMaxCols], grad[kMaxRows * kMaxCols];
  double stat[5];
  char msg[KVSM2_MSG_SIZE];
  char path[1024];
  int row, col, row2, col2, j, status;
  const int horder = 2, vorder = 2;
  const double h = 2.0e4, v = 1.0e3;
  const int show_ages[] = {40, 50, 60, 70, 80, 90, 99};
  const int show_years[] = {1974, 1984, 1994, 2004, 2012};
  size_t a, y;

  snprintf(path, sizeof path, "%s/denmark_males_deaths_matrix.csv", dir);
  if (ReadTable(path, &row, &col, ages, years, deaths) != 0) return 1;
  snprintf(path, sizeof path, "%s/denmark_males_exposure_matrix.csv", dir);
  if (ReadTable(path, &row2, &col2, ages2, years2, exposure) != 0) return 1;
  if (row != row2 || col != col2) {
    fprintf(stderr, "the deaths and exposure tables differ in shape\n");
    return 1;
  }
  for (j = 0; j < row * col; ++j) raw[j] = deaths[j] / exposure[j];

  /* Along a table row (horizontal) runs calendar time, down a column (vertical) age. */
  status = KVSM2(row, col, horder, vorder, h, v, 0.0, 0.0, 0.0, raw, exposure, grad, stat, NULL,
                 NULL, msg);
  if (status != KV_OK) {
    fprintf(stderr, "KVSM2 returned %d:\n%s", status, msg);
    return 1;
  }

  printf("Denmark, males: %d ages (%d-%d) x %d years (%d-%d)\n", row, ages[0], ages[row - 1], col,
         years[0], years[col - 1]);
  printf("KVSM2 with horder %d, vorder %d, h %g, v %g; weights = exposure\n\n", horder, vorder, h,
         v);
  printf("Deaths per 1000 person-years, observed / graduated\n");
  printf("%5s", "age");
  for (y = 0; y < sizeof show_years / sizeof show_years[0]; ++y) printf("  %15d", show_years[y]);
  printf("\n");
  for (a = 0; a < sizeof show_ages / sizeof show_ages[0]; ++a) {
    int r = show_ages[a] - ages[0];
    if (r < 0 || r >= row) continue;
    printf("%5d", ages[r]);
    for (y = 0; y < sizeof show_years / sizeof show_years[0]; ++y) {
      int c = show_years[y] - years[0];
      if (c < 0 || c >= col) continue;
      printf("  %7.3f/%7.3f", 1000.0 * raw[r * col + c], 1000.0 * grad[r * col + c]);
    }
    printf("\n");
  }
  printf("\nstat[0] criterion          %.10g\n", stat[0]);
  printf("stat[1] fit to the data    %.10g\n", stat[1]);
  printf("stat[2] smoothness, years  %.10g\n", stat[2]);
  printf("stat[3] smoothness, ages   %.10g\n", stat[3]);
  printf("stat[4] fit to a standard  %.10g\n", stat[4]);
  return 0;
}
