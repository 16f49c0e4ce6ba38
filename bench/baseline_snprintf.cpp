// The straightforward converter the product is measured against: the whole
// file read with stdio, every value formatted with snprintf, the same
// traversal (z fastest, one (x, y) column per line group) and line layout,
// stdio output.  Its cube text is byte for byte the product's for ordinary
// grids, which the benchmark script checks.
//   bench_baseline FILE.plt > out.cub   (atoms from ./coord)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// 0.ddddd × 10^e from printf's d.dddd × 10^(e-1).
void exponent_field(char* out, float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4E", static_cast<double>(value));
  if (value == 0) {
    std::memcpy(out, "  0.00000E+00", 13);
    return;
  }
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  const int exponent = std::atoi(p + 7) + 1;
  std::snprintf(out, 14, "%s0.%c%c%c%c%cE%c%02d", negative ? " -" : "  ", p[0], p[2], p[3], p[4], p[5],
                exponent < 0 ? '-' : '+', std::abs(exponent));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return 1;
  std::int32_t head[5];
  float extent[6];
  if (std::fread(head, 4, 5, in) != 5 || std::fread(extent, 4, 6, in) != 6) return 1;
  const std::int64_t nz = head[2], ny = head[3], nx = head[4];
  std::vector<float> grid(static_cast<std::size_t>(nx * ny * nz));
  if (std::fread(grid.data(), 4, grid.size(), in) != grid.size()) return 1;
  std::fclose(in);

  std::vector<double> atoms;
  std::vector<int> charges;
  if (std::FILE* coord = std::fopen("coord", "r")) {
    char line[256];
    bool in_group = false;
    while (std::fgets(line, sizeof line, coord)) {
      if (std::strstr(line, "$coord")) { in_group = true; continue; }
      if (!in_group) continue;
      if (line[0] == '$') break;
      double x, y, z;
      char symbol[8];
      if (std::sscanf(line, "%lf %lf %lf %7s", &x, &y, &z, symbol) == 4) {
        atoms.insert(atoms.end(), {x, y, z});
        charges.push_back(symbol[0] == 'h' ? 1 : symbol[0] == 'c' ? 6 : symbol[0] == 'o' ? 8 : 0);
      }
    }
    std::fclose(coord);
  }
  const double bohr = 1.8897261339212517;
  float lo[3] = {extent[4], extent[2], extent[0]}, hi[3] = {extent[5], extent[3], extent[1]};
  const std::int64_t counts[3] = {nx, ny, nz};
  for (int a = 0; a < 3; ++a) {
    lo[a] = static_cast<float>(lo[a] * bohr);
    hi[a] = static_cast<float>(hi[a] * bohr);
  }
  // The two titles of the benchmark grids (type codes 101 and 921).
  std::printf(" %s\n OUTER LOOP: X, MIDDLE LOOP: Y, INNER LOOP: Z\n",
              head[1] == 921 ? "#molecular orbital, canonical orbital" : "#Total density (HF/DFT/TDDFT), density itself");
  std::printf("%zu%12.6f %12.6f %12.6f\n", charges.size(), lo[0], lo[1], lo[2]);
  for (int a = 0; a < 3; ++a) {
    double step[3] = {0, 0, 0};
    step[a] = static_cast<double>(hi[a] - lo[a]) / (static_cast<double>(counts[a]) - 1.0);
    std::printf("%lld%12.6f %12.6f %12.6f\n", static_cast<long long>(counts[a]), step[0], step[1], step[2]);
  }
  for (std::size_t i = 0; i < charges.size(); ++i)
    std::printf("%d%12.6f %12.6f %12.6f %12.6f\n", charges[i], 0.0, atoms[3 * i], atoms[3 * i + 1], atoms[3 * i + 2]);
  char line[6 * 13 + 2];
  for (std::int64_t i = 0; i < nx; ++i)
    for (std::int64_t j = 0; j < ny; ++j)
      for (std::int64_t k0 = 0; k0 < nz; k0 += 6) {
        const std::int64_t m = nz - k0 < 6 ? nz - k0 : 6;
        for (std::int64_t k = 0; k < m; ++k) exponent_field(line + 13 * k, grid[static_cast<std::size_t>(i + nx * (j + ny * (k0 + k)))]);
        line[13 * m] = '\n';
        std::fwrite(line, 1, static_cast<std::size_t>(13 * m + 1), stdout);
      }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
