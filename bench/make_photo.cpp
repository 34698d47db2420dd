// tavrel-make-photo SEED WIDTH HEIGHT: writes a deterministic photo-like
// picture as a binary PPM to standard output, for the comparison script to
// compress with cjpeg.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/synthetic_photo.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tavrel-make-photo SEED WIDTH HEIGHT > picture.ppm\n");
    return 2;
  }
  const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const auto width = static_cast<std::int32_t>(std::strtol(argv[2], nullptr, 10));
  const auto height = static_cast<std::int32_t>(std::strtol(argv[3], nullptr, 10));
  if (width < 1 || height < 1 || width > 65535 || height > 65535) {
    std::fprintf(stderr, "tavrel-make-photo: width and height must be 1 to 65535\n");
    return 2;
  }
  std::printf("P6\n%d %d\n255\n", width, height);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (std::int32_t top = 0; top < height; ++top) {
    tavrel::bench::SyntheticPhotoRow(seed, width, height, top, row.data());
    if (std::fwrite(row.data(), 1, row.size(), stdout) != row.size()) return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
