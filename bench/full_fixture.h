#pragma once

#include <QString>

#include "catalogue.h"
#include "editor_snapshot.h"

// The largest fixture the editor holds: 42 channels cycling through the catalogue and
// the types, and all three macros on.
inline EditorSnapshot FullFixture() {
  using namespace Qt::StringLiterals;
  EditorSnapshot s;
  s.name = u"Bench42"_s;
  s.channelCount = kEditorChannels;
  s.moveFixture = true;
  for (int i = 0; i < kEditorChannels; ++i) {
    ChannelRowState& row = s.rows[i];
    row.attribute = static_cast<int16_t>(1 + i % (kAttributeRows - 1));  // Dimmer..20-B
    row.type = static_cast<int16_t>(i % kTypeRows);
    row.typeEnabled = true;
    row.onText = QString::number((i * 37) % 256);
  }
  s.macros = {MacroState{1, u"2"_s, u"255"_s}, MacroState{1, u"2"_s, u"0"_s},
              MacroState{1, u"40"_s, u"&H80"_s}};
  return s;
}
