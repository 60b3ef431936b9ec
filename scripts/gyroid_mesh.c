/* A closed gyroid sheet clipped to a cube, as a binary STL, for the resin
 * benchmark (scripts/bench_resin.sh): a mesh of millions of triangles,
 * made at run time rather than stored.
 *
 *   gyroid_mesh OUT.stl SIDE PERIOD SHEET STEP
 *
 * The solid is where |sin x cos y + sin y cos z + sin z cos x| < SHEET (x,
 * y, z the coordinates times 2 pi / PERIOD) within the cube [0, SIDE]^3,
 * mm.  Its surface is cut from a grid of STEP mm by marching tetrahedra:
 * each cube of the grid is split into the six tetrahedra around its main
 * diagonal, the same split in every cube, so neighbouring cells cut their
 * shared faces alike and the mesh closes; facets face outwards.  The grid
 * reaches a step beyond the cube on every side, so no facet lies on its
 * border. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static double g_Side, g_Freq, g_Sheet;

/* Negative inside the solid. */
static double field(double x, double y, double z)
{
  const double a = x * g_Freq, b = y * g_Freq, c = z * g_Freq;
  const double g = fabs(sin(a) * cos(b) + sin(b) * cos(c) + sin(c) * cos(a)) - g_Sheet;
  double box = -x;
  if (x - g_Side > box)
    box = x - g_Side;
  if (-y > box)
    box = -y;
  if (y - g_Side > box)
    box = y - g_Side;
  if (-z > box)
    box = -z;
  if (z - g_Side > box)
    box = z - g_Side;
  return g > box ? g : box;
}

static FILE *g_Out;
static uint32_t g_Facets;

static void facet(const double *p, const double *q, const double *r, const double *outward)
{
  double u[3], v[3], n[3];
  for (int i = 0; i < 3; ++i) {
    u[i] = q[i] - p[i];
    v[i] = r[i] - p[i];
  }
  n[0] = u[1] * v[2] - u[2] * v[1];
  n[1] = u[2] * v[0] - u[0] * v[2];
  n[2] = u[0] * v[1] - u[1] * v[0];
  const double *P[3] = {p, q, r};
  if (n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2] < 0) {
    P[1] = r;
    P[2] = q;
    for (int i = 0; i < 3; ++i)
      n[i] = -n[i];
  }
  const double len = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  float rec[12];
  for (int i = 0; i < 3; ++i)
    rec[i] = len > 0 ? (float)(n[i] / len) : 0.0f;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i)
      rec[3 + 3 * k + i] = (float)P[k][i];
  const uint16_t attr = 0;
  fwrite(rec, sizeof(rec), 1, g_Out);
  fwrite(&attr, sizeof(attr), 1, g_Out);
  ++g_Facets;
}

/* The point where the field crosses zero on the edge between corners a and
 * b, computed from the lower-numbered corner of the grid so that the cells
 * sharing the edge find the same point. */
static void crossing(const double *pa, double fa, long ia, const double *pb, double fb, long ib, double *out)
{
  if (ia > ib) {
    const double *tp = pa;
    pa = pb;
    pb = tp;
    const double tf = fa;
    fa = fb;
    fb = tf;
  }
  const double t = fa / (fa - fb);
  for (int i = 0; i < 3; ++i)
    out[i] = pa[i] + t * (pb[i] - pa[i]);
}

static void tetrahedron(double p[4][3], const double f[4], const long id[4])
{
  int in[4], out[4], ni = 0, no = 0;
  for (int i = 0; i < 4; ++i) {
    if (f[i] < 0)
      in[ni++] = i;
    else
      out[no++] = i;
  }
  if (ni == 0 || no == 0)
    return;
  double ci[3] = {0, 0, 0}, co[3] = {0, 0, 0}, outward[3];
  for (int k = 0; k < ni; ++k)
    for (int i = 0; i < 3; ++i)
      ci[i] += p[in[k]][i] / ni;
  for (int k = 0; k < no; ++k)
    for (int i = 0; i < 3; ++i)
      co[i] += p[out[k]][i] / no;
  for (int i = 0; i < 3; ++i)
    outward[i] = co[i] - ci[i];
  double x[4][3];
  if (ni == 1 || no == 1) {
    const int lone = ni == 1 ? in[0] : out[0];
    const int *others = ni == 1 ? out : in;
    for (int k = 0; k < 3; ++k)
      crossing(p[lone], f[lone], id[lone], p[others[k]], f[others[k]], id[others[k]], x[k]);
    facet(x[0], x[1], x[2], outward);
    return;
  }
  /* Two inside, two outside: the quad a0-b0, a0-b1, a1-b1, a1-b0. */
  crossing(p[in[0]], f[in[0]], id[in[0]], p[out[0]], f[out[0]], id[out[0]], x[0]);
  crossing(p[in[0]], f[in[0]], id[in[0]], p[out[1]], f[out[1]], id[out[1]], x[1]);
  crossing(p[in[1]], f[in[1]], id[in[1]], p[out[1]], f[out[1]], id[out[1]], x[2]);
  crossing(p[in[1]], f[in[1]], id[in[1]], p[out[0]], f[out[0]], id[out[0]], x[3]);
  facet(x[0], x[1], x[2], outward);
  facet(x[0], x[2], x[3], outward);
}

int main(int argc, char **argv)
{
  if (argc != 6) {
    fprintf(stderr, "usage: gyroid_mesh OUT.stl SIDE PERIOD SHEET STEP\n");
    return 2;
  }
  g_Side = atof(argv[2]);
  const double period = atof(argv[3]);
  g_Sheet = atof(argv[4]);
  const double h = atof(argv[5]);
  if (!(g_Side > 0) || !(period > 0) || !(g_Sheet > 0) || !(h > 0) || g_Side / h > 2000) {
    fprintf(stderr, "gyroid_mesh: SIDE, PERIOD, SHEET and STEP must be positive, SIDE / STEP at most 2000\n");
    return 2;
  }
  g_Freq = 2.0 * 3.14159265358979323846 / period;
  const long n = (long)ceil(g_Side / h) + 3; /* cells per side, a step beyond each face */
  const double o = -h * 1.5;
  g_Out = fopen(argv[1], "wb");
  if (!g_Out) {
    perror(argv[1]);
    return 1;
  }
  char header[80];
  memset(header, ' ', sizeof(header));
  memcpy(header, "brivo resin benchmark gyroid", 28);
  fwrite(header, 1, 80, g_Out);
  fwrite(&g_Facets, 4, 1, g_Out); /* rewritten at the end */
  const long m = n + 1;           /* corners per side */
  double *layer[2];
  layer[0] = malloc(sizeof(double) * (size_t)(m * m));
  layer[1] = malloc(sizeof(double) * (size_t)(m * m));
  if (!layer[0] || !layer[1])
    return 1;
  for (long j = 0; j < m; ++j)
    for (long i = 0; i < m; ++i)
      layer[0][j * m + i] = field(o + i * h, o + j * h, o);
  /* The six tetrahedra of a cube around its diagonal from corner 0 to 7
   * (corner c at (c & 1, c >> 1 & 1, c >> 2 & 1)). */
  static const int tets[6][4] = {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7},
                                 {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};
  for (long k = 0; k < n; ++k) {
    double *lo = layer[k & 1], *hi = layer[(k + 1) & 1];
    for (long j = 0; j < m; ++j)
      for (long i = 0; i < m; ++i)
        hi[j * m + i] = field(o + i * h, o + j * h, o + (k + 1) * h);
    for (long j = 0; j < n; ++j) {
      for (long i = 0; i < n; ++i) {
        double f[8], p[8][3];
        long id[8];
        int neg = 0;
        for (int c = 0; c < 8; ++c) {
          const long ci = i + (c & 1), cj = j + ((c >> 1) & 1), ck = k + ((c >> 2) & 1);
          f[c] = ((c >> 2) & 1 ? hi : lo)[cj * m + ci];
          p[c][0] = o + ci * h;
          p[c][1] = o + cj * h;
          p[c][2] = o + ck * h;
          id[c] = (ck * m + cj) * m + ci;
          neg += f[c] < 0;
        }
        if (neg == 0 || neg == 8)
          continue;
        for (int t = 0; t < 6; ++t) {
          double tp[4][3], tf[4];
          long tid[4];
          for (int v = 0; v < 4; ++v) {
            memcpy(tp[v], p[tets[t][v]], sizeof(tp[v]));
            tf[v] = f[tets[t][v]];
            tid[v] = id[tets[t][v]];
          }
          tetrahedron(tp, tf, tid);
        }
      }
    }
  }
  fseek(g_Out, 80, SEEK_SET);
  fwrite(&g_Facets, 4, 1, g_Out);
  if (fclose(g_Out) != 0) {
    perror(argv[1]);
    return 1;
  }
  printf("%u\n", g_Facets);
  return 0;
}
