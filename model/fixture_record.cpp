/*
 * Holds the program-wide staging record and channel count, both zero at start, and blanks a
 * record's editor-visible fields: space-filled name, zeroed rows and macros, type drop-downs
 * disabled, MOVE set, LED clear.
 */
#include "fixture_record.h"

FixtureDefinition FixtureRecord{};
int16_t ChannelCount = 0;

void ClearRecord(FixtureDefinition& record) {
  record.Name.fill(' ');
  record.Channels = 0;
  for (int i = 0; i < kEditorChannels; ++i) {
    record.Attribute[i] = 0;
    record.ChannelType[i] = 0;
    record.TypeEnabled[i] = kFalse;
    record.OnValue[i] = 0;
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    record.MacroChannel[j] = 0;
    record.MacroValue[j] = 0;
    record.MacroEnabled[j] = 0;
  }
  record.MoveFixture = kTrue;
  record.LedFixture = kFalse;
}
