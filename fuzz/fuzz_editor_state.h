#pragma once

// What the library fuzzers share: texts and editor states taken from the fuzzer's input,
// and the check that stops the run on a broken invariant.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <cstdlib>

#include "editor_snapshot.h"

namespace fuzzsupport {

inline QString FuzzText(FuzzedDataProvider& in, size_t maxBytes) {
  const std::string bytes = in.ConsumeRandomLengthString(maxBytes);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// Any editor state: a name of up to 12 bytes, 0..60 channels, each row's attribute from
// lowestAttribute (-1: none chosen) to 42, any type, any ON text, any macro.
inline EditorSnapshot FuzzEditorState(FuzzedDataProvider& in, int16_t lowestAttribute) {
  EditorSnapshot s;
  s.name = FuzzText(in, 12);
  s.channelCount = in.ConsumeIntegralInRange<int16_t>(0, 60);
  s.moveFixture = in.ConsumeBool();
  s.ledFixture = in.ConsumeBool();
  for (ChannelRowState& row : s.rows) {
    row.attribute = in.ConsumeIntegralInRange<int16_t>(lowestAttribute, 42);
    row.type = in.ConsumeIntegralInRange<int16_t>(-1, 2);
    row.typeEnabled = in.ConsumeBool();
    row.onText = FuzzText(in, 4);
  }
  for (MacroState& macro : s.macros) {
    macro.checkValue = in.ConsumeIntegralInRange<int16_t>(0, 2);
    macro.channelText = FuzzText(in, 4);
    macro.valueText = FuzzText(in, 4);
  }
  return s;
}

}  // namespace fuzzsupport
