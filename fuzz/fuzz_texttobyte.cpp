// Any text through TextToByte: never a crash or undefined behaviour, and a result only
// when the same text with surrounding spaces gives the same result.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<uint8_t> value = TextToByte(text);
  const std::optional<uint8_t> padded = TextToByte(u' ' + text + u' ');
  if (value != padded) std::abort();
  return 0;
}
