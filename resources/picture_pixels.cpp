// Build tool: writes a C++ source holding a PNG's pixels as Qt lays out QImage::Format_RGB32
// on this machine, so that a window can show the picture without decoding it at start.
// Usage: picture_pixels IN.png WIDTH HEIGHT NAME OUT.cpp
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s IN.png WIDTH HEIGHT NAME OUT.cpp\n", argv[0]);
    return 2;
  }
  QImageReader reader(QString::fromLocal8Bit(argv[1]), "png");
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  if (image.isNull() || image.width() != width || image.height() != height) {
    std::fprintf(stderr, "%s: not a %d x %d PNG\n", argv[1], width, height);
    return 1;
  }
  FILE* out = std::fopen(argv[5], "w");
  if (!out) return 1;
  std::fprintf(out, "// Made from %s by picture_pixels when building; not edited by hand.\n",
               argv[1]);
  std::fprintf(out, "alignas(4096) extern const unsigned char %s[%d * %d * 4] = {\n", argv[4],
               width, height);
  for (int y = 0; y < height; ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < width * 4; ++x) std::fprintf(out, "%u,", unsigned(row[x]));
    std::fputc('\n', out);
  }
  std::fputs("};\n", out);
  return std::fclose(out) == 0 ? 0 : 1;
}
