/* Lit area of every layer of a resin print, for the resin benchmark
 * (scripts/bench_resin.sh):
 *
 *     resin_layers png FOLDER     a folder of slice_<n>.png (Brivo's PNG writer)
 *     resin_layers wow FILE       a SparkMaker .wow file
 *     resin_layers sl1 FILE       a Prusa .sl1 archive (a zip of <name><5 digits>.png)
 *
 * One line per layer, bottom first: "index lit coverage", lit = pixels that
 * are not 0, coverage = the sum of the pixel values / 255 (the lit area of
 * an anti-aliased layer, in pixels).  The PNG decoder reads 8-bit grey
 * images without interlacing (what both writers produce) and refuses any
 * other; the zip reader takes stored and deflated members.  Exit 1 with a
 * message naming the file on anything it cannot read. */
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

typedef struct
{
  unsigned char *data;
  size_t size;
} t_Buffer;

static void fail(const char *what, const char *name)
{
  fprintf(stderr, "resin_layers: %s: %s\n", name, what);
  exit(1);
}

static t_Buffer readFile(const char *path)
{
  t_Buffer b = {NULL, 0};
  FILE *f = fopen(path, "rb");
  if (f == NULL) {
    fail("cannot open", path);
  }
  size_t room = 1 << 20;
  b.data = malloc(room);
  for (;;) {
    if (b.size == room) {
      room *= 2;
      b.data = realloc(b.data, room);
    }
    const size_t n = fread(b.data + b.size, 1, room - b.size, f);
    if (n == 0) {
      break;
    }
    b.size += n;
  }
  fclose(f);
  return b;
}

static uint32_t be32(const unsigned char *p)
{
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static uint32_t le32(const unsigned char *p)
{
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint16_t le16(const unsigned char *p)
{
  return (uint16_t)(p[0] | (p[1] << 8));
}

/* Inflates `in` (a zlib stream, or raw deflate when raw) into exactly `size` bytes of out. */
static void inflateAll(const unsigned char *in, size_t inSize, unsigned char *out, size_t size, int raw,
                       const char *name)
{
  z_stream z;
  memset(&z, 0, sizeof(z));
  if (inflateInit2(&z, raw ? -15 : 15) != Z_OK) {
    fail("zlib cannot start", name);
  }
  z.next_in = (unsigned char *)in;
  z.avail_in = (uInt)inSize;
  z.next_out = out;
  z.avail_out = (uInt)size;
  const int r = inflate(&z, Z_FINISH);
  if (r != Z_STREAM_END || z.avail_out != 0) {
    fail("compressed data is damaged or of another size than the image", name);
  }
  inflateEnd(&z);
}

static int paeth(int a, int b, int c)
{
  const int p = a + b - c;
  const int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

/* Lit pixels and summed values of one PNG file held in memory. */
static void pngLit(const unsigned char *png, size_t size, const char *name, uint64_t *lit, uint64_t *sum)
{
  static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (size < 8 || memcmp(png, signature, 8) != 0) {
    fail("not a PNG file", name);
  }
  uint32_t w = 0, h = 0;
  unsigned char *idat = NULL;
  size_t idatSize = 0;
  for (size_t p = 8; p + 12 <= size;) {
    const uint32_t length = be32(png + p);
    if (length > size - p - 12) {
      fail("a chunk runs past the end of the file", name);
    }
    const unsigned char *type = png + p + 4, *data = png + p + 8;
    if (memcmp(type, "IHDR", 4) == 0) {
      if (length < 13) {
        fail("short IHDR", name);
      }
      w = be32(data);
      h = be32(data + 4);
      if (data[8] != 8 || data[9] != 0 || data[12] != 0) {
        fail("not an 8-bit grey image without interlacing", name);
      }
    } else if (memcmp(type, "IDAT", 4) == 0) {
      idat = realloc(idat, idatSize + length + 1);
      memcpy(idat + idatSize, data, length);
      idatSize += length;
    } else if (memcmp(type, "IEND", 4) == 0) {
      break;
    }
    p += 12 + length;
  }
  if (w == 0 || h == 0 || idat == NULL || (uint64_t)w * h > ((uint64_t)1 << 31)) {
    fail("no image or an image too large", name);
  }
  const size_t stride = (size_t)w + 1;
  unsigned char *raw = malloc(stride * h);
  inflateAll(idat, idatSize, raw, stride * h, 0, name);
  free(idat);
  unsigned char *prev = calloc(w, 1), *row = malloc(w);
  *lit = 0;
  *sum = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const unsigned char filter = raw[y * stride];
    const unsigned char *in = raw + y * stride + 1;
    for (uint32_t x = 0; x < w; ++x) {
      const int a = x > 0 ? row[x - 1] : 0, b = prev[x], c = x > 0 ? prev[x - 1] : 0;
      int v = in[x];
      switch (filter) {
      case 0:
        break;
      case 1:
        v += a;
        break;
      case 2:
        v += b;
        break;
      case 3:
        v += (a + b) / 2;
        break;
      case 4:
        v += paeth(a, b, c);
        break;
      default:
        fail("unknown row filter", name);
      }
      row[x] = (unsigned char)v;
      *lit += row[x] != 0;
      *sum += row[x];
    }
    unsigned char *t = prev;
    prev = row;
    row = t;
  }
  free(prev);
  free(row);
  free(raw);
}

static void report(int index, uint64_t lit, uint64_t sum)
{
  printf("%d %llu %.1f\n", index, (unsigned long long)lit, (double)sum / 255.0);
}

/* The number in "<prefix><digits>.png" (or -1). */
static long layerNumber(const char *file, const char *prefix)
{
  const size_t n = strlen(file), k = strlen(prefix);
  if (n <= k + 4 || strncmp(file, prefix, k) != 0 || strcmp(file + n - 4, ".png") != 0) {
    return -1;
  }
  long v = 0;
  for (size_t i = k; i < n - 4; ++i) {
    if (file[i] < '0' || file[i] > '9') {
      return -1;
    }
    v = v * 10 + (file[i] - '0');
  }
  return v;
}

static int pngFolder(const char *folder)
{
  DIR *d = opendir(folder);
  if (d == NULL) {
    fail("cannot open the folder", folder);
  }
  long count = 0;
  struct dirent *e;
  while ((e = readdir(d)) != NULL) {
    count += layerNumber(e->d_name, "slice_") >= 0;
  }
  closedir(d);
  char path[4096];
  for (long i = 0; i < count; ++i) {
    snprintf(path, sizeof(path), "%s/slice_%ld.png", folder, i);
    t_Buffer b = readFile(path);
    uint64_t lit, sum;
    pngLit(b.data, b.size, path, &lit, &sum);
    report((int)i, lit, sum);
    free(b.data);
  }
  return 0;
}

/* The WOW writer's layers: ";L:<n>" lines, then "{{\n", W x ceil(H / 8) mask bytes, "\n}}". */
static int wowFile(const char *path)
{
  t_Buffer b = readFile(path);
  long W = 0, H = 0;
  const char *text = (const char *)b.data;
  const char *wl = strstr(text, ";W:"), *hl = strstr(text, ";H:");
  if (wl == NULL || hl == NULL) {
    fail("no ;W: and ;H: lines", path);
  }
  /* ";W:" holds the printer's Y resolution, the bitmap's column length. */
  H = (long)atof(wl + 3);
  W = (long)atof(hl + 3);
  const size_t bytes = (size_t)W * (size_t)((H + 7) / 8);
  int index = 0;
  for (size_t p = 0; p + 3 <= b.size;) {
    const unsigned char *q = memchr(b.data + p, '{', b.size - p);
    if (q == NULL || (size_t)(q - b.data) + 3 + bytes > b.size) {
      break;
    }
    if (q[1] != '{' || q[2] != '\n') {
      p = (size_t)(q - b.data) + 1;
      continue;
    }
    const unsigned char *m = q + 3;
    uint64_t lit = 0;
    for (size_t i = 0; i < bytes; ++i) {
      lit += (uint64_t)__builtin_popcount(m[i]);
    }
    report(index++, lit, lit * 255);
    p = (size_t)(m - b.data) + bytes;
  }
  free(b.data);
  return 0;
}

typedef struct
{
  long number;
  size_t offset, packed, size; /* the sizes of the central directory (local headers may hold 0) */
} t_Member;

static int byNumber(const void *a, const void *b)
{
  const long x = ((const t_Member *)a)->number, y = ((const t_Member *)b)->number;
  return x < y ? -1 : x > y;
}

/* The layer images of a zip, read through its central directory. */
static int sl1File(const char *path)
{
  t_Buffer b = readFile(path);
  if (b.size < 22) {
    fail("not a zip archive", path);
  }
  size_t eocd = b.size - 22;
  while (eocd > 0 && le32(b.data + eocd) != 0x06054b50) {
    --eocd;
  }
  if (le32(b.data + eocd) != 0x06054b50) {
    fail("no end of central directory", path);
  }
  const unsigned entries = le16(b.data + eocd + 10);
  size_t p = le32(b.data + eocd + 16);
  t_Member *members = calloc(entries + 1, sizeof(t_Member));
  unsigned n = 0;
  for (unsigned i = 0; i < entries; ++i) {
    if (p + 46 > b.size || le32(b.data + p) != 0x02014b50) {
      fail("damaged central directory", path);
    }
    const unsigned nameLength = le16(b.data + p + 28), extra = le16(b.data + p + 30),
                   comment = le16(b.data + p + 32);
    char name[512];
    const unsigned k = nameLength < sizeof(name) - 1 ? nameLength : (unsigned)sizeof(name) - 1;
    memcpy(name, b.data + p + 46, k);
    name[k] = '\0';
    /* <job name><5 digits>.png */
    const size_t len = strlen(name);
    if (len > 9 && strcmp(name + len - 4, ".png") == 0) {
      long v = 0;
      int digits = 1;
      for (size_t j = len - 9; j < len - 4; ++j) {
        digits &= name[j] >= '0' && name[j] <= '9';
        v = v * 10 + (name[j] - '0');
      }
      if (digits) {
        members[n].number = v;
        members[n].offset = le32(b.data + p + 42);
        members[n].packed = le32(b.data + p + 20);
        members[n].size = le32(b.data + p + 24);
        ++n;
      }
    }
    p += 46 + nameLength + extra + comment;
  }
  qsort(members, n, sizeof(t_Member), byNumber);
  for (unsigned i = 0; i < n; ++i) {
    const size_t h = members[i].offset;
    if (h + 30 > b.size || le32(b.data + h) != 0x04034b50) {
      fail("damaged member header", path);
    }
    const unsigned method = le16(b.data + h + 8);
    const size_t packed = members[i].packed, size = members[i].size;
    const size_t start = h + 30 + le16(b.data + h + 26) + le16(b.data + h + 28);
    if (start + packed > b.size) {
      fail("a member runs past the end", path);
    }
    unsigned char *png = malloc(size + 1);
    if (method == 0) {
      memcpy(png, b.data + start, size);
    } else if (method == 8) {
      inflateAll(b.data + start, packed, png, size, 1, path);
    } else {
      fail("a member packed with an unknown method", path);
    }
    uint64_t lit, sum;
    pngLit(png, size, path, &lit, &sum);
    report((int)i, lit, sum);
    free(png);
  }
  free(members);
  free(b.data);
  return 0;
}

int main(int argc, char **argv)
{
  if (argc != 3) {
    fprintf(stderr, "usage: resin_layers png FOLDER | wow FILE | sl1 FILE\n");
    return 2;
  }
  if (strcmp(argv[1], "png") == 0) {
    return pngFolder(argv[2]);
  }
  if (strcmp(argv[1], "wow") == 0) {
    return wowFile(argv[2]);
  }
  if (strcmp(argv[1], "sl1") == 0) {
    return sl1File(argv[2]);
  }
  fprintf(stderr, "resin_layers: unknown kind '%s' (png, wow or sl1)\n", argv[1]);
  return 2;
}
