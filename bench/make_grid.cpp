// Writes a benchmark plot file and its coord file.
//   bench_make_grid density|orbital NX NY NZ FILE.plt
// density: a molecule-like sum of atomic densities, from about 1e3 at the
// nuclei down to 1e-30 and below, and exact zeros far out; orbital: a signed,
// p-like function.  The coord file goes beside the plot file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Atom {
  const char* symbol;
  double x, y, z, electrons, exponent;
};

const Atom ATOMS[] = {
    {"c", -1.2, 0.3, 0.0, 6, 10.0}, {"c", 1.2, -0.3, 0.0, 6, 10.0}, {"o", 2.5, 1.4, 0.5, 8, 14.0},
    {"h", -2.1, -1.5, 0.2, 1, 3.5}, {"h", -2.0, 1.9, -0.6, 1, 3.5}, {"h", 1.9, -2.2, -0.3, 1, 3.5},
};

void put(std::FILE* out, std::uint32_t bits) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                  static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
  std::fwrite(bytes, 1, 4, out);
}

std::uint32_t bits_of(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s density|orbital NX NY NZ FILE.plt\n", argv[0]);
    return 2;
  }
  const bool orbital = std::strcmp(argv[1], "orbital") == 0;
  const int n[3] = {std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])};
  const double half[3] = {12.0, 10.0, 9.0};  // box half-widths in bohr
  std::FILE* out = std::fopen(argv[5], "wb");
  if (out == nullptr) return 1;
  const double bohr_per_angstrom = 1.8897261339212517;
  put(out, 3);
  put(out, orbital ? 921 : 101);
  put(out, static_cast<std::uint32_t>(n[2]));
  put(out, static_cast<std::uint32_t>(n[1]));
  put(out, static_cast<std::uint32_t>(n[0]));
  for (int a = 2; a >= 0; --a) {
    put(out, bits_of(static_cast<float>(-half[a] / bohr_per_angstrom)));
    put(out, bits_of(static_cast<float>(half[a] / bohr_per_angstrom)));
  }
  std::vector<float> row(static_cast<std::size_t>(n[0]));
  for (int k = 0; k < n[2]; ++k) {
    const double z = -half[2] + 2 * half[2] * k / std::max(n[2] - 1, 1);
    for (int j = 0; j < n[1]; ++j) {
      const double y = -half[1] + 2 * half[1] * j / std::max(n[1] - 1, 1);
      for (int i = 0; i < n[0]; ++i) {
        const double x = -half[0] + 2 * half[0] * i / std::max(n[0] - 1, 1);
        double v = 0;
        for (const Atom& a : ATOMS) {
          const double r = std::sqrt((x - a.x) * (x - a.x) + (y - a.y) * (y - a.y) + (z - a.z) * (z - a.z));
          if (orbital) {
            v += (z - a.z + 0.3 * (x - a.x)) * std::exp(-0.8 * r) * (a.electrons > 1 ? 1.0 : -0.6);
          } else {
            v += a.electrons * std::pow(a.exponent, 3) / (8 * M_PI) * std::exp(-a.exponent * r);
          }
        }
        // Far out a density is exactly zero in many programs' output.
        if (!orbital && v < 1e-28) v = 0;
        row[static_cast<std::size_t>(i)] = static_cast<float>(v);
      }
      for (float v : row) put(out, bits_of(v));
    }
  }
  std::fclose(out);
  std::string coord = argv[5];
  coord = coord.substr(0, coord.find_last_of('/') + 1) + "coord";
  std::FILE* c = std::fopen(coord.c_str(), "w");
  std::fprintf(c, "$coord\n");
  for (const Atom& a : ATOMS) std::fprintf(c, "  %.6f  %.6f  %.6f  %s\n", a.x, a.y, a.z, a.symbol);
  std::fprintf(c, "$end\n");
  std::fclose(c);
  return 0;
}
