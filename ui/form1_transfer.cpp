// Form1 <-> FixtureRecord, and the Reset command.

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include "accessibility.h"
#include "conversions.h"
#include "fixture_record.h"
#include "form1.h"

using namespace Qt::StringLiterals;

namespace {

// Setting an option button clears the other of its group; clearing one leaves the
// other as it is, so both may end up clear.
void SetOptionValue(QRadioButton* option, bool set) {
  if (set) {
    option->setChecked(true);
  } else if (option->isChecked()) {
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(true);
  }
}

}  // namespace

void Form1::Command3_Click() {
  const KeepFocus keep(this);
  if (!MayDiscardChanges()) return;
  const EditorState before = State();
  ClearRecord(FixtureRecord);
  LoadRecordToForm();
  BeginUnsavedDefinition();
  CommitDocumentStep(u"Reset"_s, before);
  Announce(u"Editor cleared"_s);
}

void Form1::LoadRecordToForm() {
  // Callers validate the record first; should a field still be one the editor cannot
  // show, the fields from there on keep what the editor shows.
  // Every control may change: a screen reader hears the result, not each control.
  const AccessibilityEventBatch batch(isVisible());
  EditorSnapshot shown = Snapshot();
  RecordToSnapshot(FixtureRecord, shown);
  ShowSnapshot(shown);
}

void Form1::ShowSnapshot(const EditorSnapshot& snapshot) {
  Text2->setText(snapshot.name);

  ChannelCount = snapshot.channelCount;
  ApplyChannelCount();
  if (ChannelCount < 0) return;  // no row below 0 to show

  SetOptionValue(Option1, snapshot.moveFixture);
  SetOptionValue(Option2, snapshot.ledFixture);

  for (int i = 0; i < kEditorChannels; ++i) {
    const ChannelRowState& row = snapshot.rows[i];
    if (UnmadeRowShows(i, row)) continue;  // nothing would change: stays unmade
    // A different entry runs the attribute choice, as a pick by the user would.
    const bool changes = SelectedAttribute(i) != row.attribute;
    Combo_att[i]->setCurrentIndex(row.attribute);
    if (changes) Combo_att_Click(i);

    Combo_type[i]->setEnabled(row.typeEnabled);
    Combo_type[i]->setCurrentIndex(row.type);
    Text1[i]->setText(row.onText);
  }

  for (int j = 0; j < kEditorMacros; ++j) {
    const MacroState& macro = snapshot.macros[j];
    SetCheckValue(j, macro.checkValue);  // a change runs Check2_Click
    Text3[j]->setText(macro.channelText);
    Text4[j]->setText(macro.valueText);
  }
  // Also where a value did not change and so ran nothing.
  for (int j = 0; j < kEditorMacros; ++j) Check2_Click(j);
}

std::optional<FieldError> Form1::StoreFormToRecord() {
  if (ChannelCount > kEditorChannels) ChannelCount = kEditorChannels;
  // Staged in the model: a text without a byte form leaves the record as it was.
  return StoreSnapshotToRecord(Snapshot(), FixtureRecord);
}

EditorSnapshot Form1::Snapshot() const {
  EditorSnapshot snapshot;
  snapshot.name = Text2->text();
  snapshot.channelCount = ChannelCount;
  snapshot.moveFixture = Option1->isChecked();
  snapshot.ledFixture = Option2->isChecked();
  for (int i = 0; i < kEditorChannels; ++i) {
    ChannelRowState& row = snapshot.rows[i];
    const ChannelRowShown shown = ShownRow(i);  // makes no row
    row.attribute = shown.attribute;
    row.type = shown.type;
    row.typeEnabled = shown.typeEnabled;
    row.onText = shown.onText;
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    MacroState& macro = snapshot.macros[j];
    macro.checkValue = static_cast<int16_t>(CheckValue(j));
    macro.channelText = Text3[j]->text();
    macro.valueText = Text4[j]->text();
  }
  return snapshot;
}
