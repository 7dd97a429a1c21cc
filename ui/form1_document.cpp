// The definition Form1 holds as a document: the file it came from or went to, the
// baseline it is compared with, the title with its modified mark, and the question
// asked before a changed definition is dropped.

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "fixture_record.h"
#include "form1.h"
#include "message_box.h"

using namespace Qt::StringLiterals;

namespace {

// The record of the empty editor: what Reset and start-up show, stored.
FixtureDefinition EmptyEditorRecord() {
  FixtureDefinition record;
  ClearRecord(record);
  return record;
}

}  // namespace

std::optional<FixtureDefinition> Form1::RecordAsStored() const {
  // From the baseline, so that spare slots, Reserved and an unchanged name's bytes
  // compare equal: only what the editor shows can differ.
  FixtureDefinition record = baseline_;
  if (StoreSnapshotToRecord(Snapshot(), record)) return std::nullopt;
  return record;
}

bool Form1::DefinitionChanged() const {
  if (!loaded_) return false;
  // A text without a byte form was never opened or saved: that is a change too.
  const std::optional<FixtureDefinition> record = RecordAsStored();
  return !record || *record != baseline_;
}

bool Form1::MayDiscardChanges() {
  if (!DefinitionChanged()) return true;
  const QString file =
      definitionFile_.isEmpty() ? QString() : QFileInfo(definitionFile_).fileName();
  switch (AskSaveChanges(this, SaveChangesQuestion(file))) {
    case SaveChoice::Save:
      save_Click();
      // A cancelled or failed save leaves the definition changed.
      return !DefinitionChanged();
    case SaveChoice::Discard:
      return true;
    case SaveChoice::Cancel:
      break;
  }
  return false;
}

void Form1::BeginUnsavedDefinition() {
  loaded_ = true;
  DefinitionStored(QString(), EmptyEditorRecord());
}

void Form1::DefinitionOpened(const QString& file) {
  // The opened record as the editor shows it: values the editor normalises (a count
  // above 42) are no change of the user's.
  baseline_ = FixtureRecord;
  DefinitionStored(file, RecordAsStored().value_or(FixtureRecord));
}

void Form1::DefinitionStored(const QString& file, const FixtureDefinition& record) {
  definitionFile_ = file;
  baseline_ = record;
  ShowTitle();
  UpdateModifiedMark();
}

void Form1::DefinitionEdited() {
  if (!loaded_ || closing_ || markPending_) return;
  markPending_ = true;
  QTimer::singleShot(0, this, [this] {
    markPending_ = false;
    UpdateModifiedMark();
  });
}

void Form1::UpdateModifiedMark() {
  if (closing_) return;
  setWindowModified(DefinitionChanged());
}

void Form1::ShowTitle() {
  // "[*]" is where Qt shows the modified mark.
  if (definitionFile_.isEmpty())
    setWindowTitle(u" VarekLib v3.6[*]"_s);
  else
    setWindowTitle(u" VarekLib v3.6 - %1[*]"_s.arg(QFileInfo(definitionFile_).fileName()));
}

void Form1::closeEvent(QCloseEvent* event) {
  if (closing_ || MayDiscardChanges())
    event->accept();
  else
    event->ignore();
}

void Form1::ConnectRowChangeTracking(int i) {
  auto edited = [this] { DefinitionEdited(); };
  for (QComboBox* combo :
       {static_cast<QComboBox*>(Combo_att[i]), static_cast<QComboBox*>(Combo_type[i])}) {
    connect(combo, &QComboBox::currentIndexChanged, this, edited);
    connect(combo, &QComboBox::editTextChanged, this, edited);
  }
  connect(Text1[i], &QLineEdit::textChanged, this, edited);
}

void Form1::ConnectChangeTracking() {
  // Every control whose state StoreFormToRecord reads; the type drop-downs' enabled
  // state changes only inside the attribute choice, which reports itself.
  auto edited = [this] { DefinitionEdited(); };
  connect(Text2, &QLineEdit::textChanged, this, edited);
  connect(Option1, &QRadioButton::toggled, this, edited);
  connect(Option2, &QRadioButton::toggled, this, edited);
  // The channel rows as they are made: ConnectRowChangeTracking.
  for (int j = 0; j < kEditorMacros; ++j) {
    connect(Check2[j], &QCheckBox::stateChanged, this, edited);
    connect(Text3[j], &QLineEdit::textChanged, this, edited);
    connect(Text4[j], &QLineEdit::textChanged, this, edited);
  }
}
